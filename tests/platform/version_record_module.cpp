// Code for test_version_record: built into a module with a version record, one without, and a
// static library linked into the test program.
extern "C" int zq_version_module_probe()
{
    return 42;
}
