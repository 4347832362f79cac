// A module for the version-information reader to read; its code does not matter.
extern "C" int pelk_tools_version_module_probe()
{
    return 42;
}
