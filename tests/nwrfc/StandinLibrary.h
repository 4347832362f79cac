#pragma once
// The stand-in libsapnwrfc.so as tests see it: opened with dlopen by absolute path (the build
// passes it as PELK_STANDIN_LIBRARY), every entry point resolved with dlsym through the one list
// of zqNwRfcEntryPoints.h, and called through our own declarations only.
//
//   class MyTest : public pelk::test::StandinTest {};
//   TEST_F(MyTest, X) { RFC_ERROR_INFO info; auto h = rfc.RfcCreateTypeDesc(u"T", &info); ... }
//
// u"..." literals are const SAP_UC* (SAP_UC is char16_t). text() and describe() turn texts and
// error records into std::string for assertion messages.

#include "zqNwRfcApi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace pelk::test {

// One function pointer per entry point, named as the entry point.
struct NwRfcApi
{
#define PELK_STANDIN_API_FIELD(name, ret, params) name##Fn name = nullptr;
    PELK_NWRFC_ENTRY_POINTS(PELK_STANDIN_API_FIELD)
#undef PELK_STANDIN_API_FIELD
};

class StandinLibrary final
{
public:
    // Opens the library at path (RTLD_NOW | RTLD_LOCAL, as the binding does) and resolves every
    // entry point; error() names what failed.
    explicit StandinLibrary(const std::string& path)
    {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* reason = dlerror();
            error_ = "cannot load " + path + ": " + (reason ? reason : "unknown reason");
            return;
        }
#define PELK_STANDIN_RESOLVE(name, ret, params)                                  \
    api_.name = reinterpret_cast<name##Fn>(dlsym(handle_, #name));               \
    if (!api_.name)                                                              \
        missing_.push_back(#name);
        PELK_NWRFC_ENTRY_POINTS(PELK_STANDIN_RESOLVE)
#undef PELK_STANDIN_RESOLVE
        if (!missing_.empty()) {
            error_ = path + " lacks the entry points:";
            for (const std::string& name : missing_)
                error_ += " " + name;
        }
    }
    ~StandinLibrary()
    {
        if (handle_)
            dlclose(handle_);
    }
    StandinLibrary(const StandinLibrary&) = delete;
    StandinLibrary& operator=(const StandinLibrary&) = delete;

    [[nodiscard]] bool ok() const { return handle_ && missing_.empty(); }
    [[nodiscard]] const std::string& error() const { return error_; }
    [[nodiscard]] const std::vector<std::string>& missing() const { return missing_; }
    [[nodiscard]] void* handle() const { return handle_; }
    [[nodiscard]] const NwRfcApi& api() const { return api_; }

    // This build's stand-in, opened once per test program and kept open until it ends.
    static const StandinLibrary& shared()
    {
        static const auto* library = new StandinLibrary(PELK_STANDIN_LIBRARY);
        return *library;
    }

private:
    void* handle_ = nullptr;
    NwRfcApi api_;
    std::vector<std::string> missing_;
    std::string error_;
};

// Base of the stand-in's test fixtures: each test fails at once, saying why, when the library or
// one of its entry points is missing; `rfc` holds the entry points.
class StandinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StandinLibrary::shared().ok()) << StandinLibrary::shared().error();
    }

    const NwRfcApi& rfc = StandinLibrary::shared().api();
};

// UTF-8 of UTF-16 text (unpaired surrogates become U+FFFD).
inline std::string text(std::u16string_view utf16)
{
    std::string utf8;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00
            && utf16[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c < 0x80) {
            utf8 += char(c);
        } else if (c < 0x800) {
            utf8 += char(0xC0 | c >> 6);
            utf8 += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8 += char(0xE0 | c >> 12);
            utf8 += char(0x80 | (c >> 6 & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        } else {
            utf8 += char(0xF0 | c >> 18);
            utf8 += char(0x80 | (c >> 12 & 0x3F));
            utf8 += char(0x80 | (c >> 6 & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

// A terminated SAP_UC text (empty for null).
inline std::u16string u16(const SAP_UC* terminated)
{
    return terminated ? std::u16string(terminated) : std::u16string();
}

inline std::string text(const SAP_UC* terminated)
{
    return text(u16(terminated));
}

// "RFC_CONVERSION_FAILURE (22), group 5, key 'RFC_CONVERSION_FAILURE': Cannot convert ..."
inline std::string describe(const RFC_ERROR_INFO& info)
{
    const std::string name = StandinLibrary::shared().ok()
                                 ? text(StandinLibrary::shared().api().RfcGetRcAsString(info.code))
                                 : std::string("code");
    return name + " (" + std::to_string(int(info.code)) + "), group " + std::to_string(int(info.group))
           + ", key '" + text(info.key) + "': " + text(info.message);
}

// A call that failed with `expected` and filled the record as the library's own failures do:
// the same code, group EXTERNAL_RUNTIME_FAILURE, the code's name as key, a message.
inline ::testing::AssertionResult failedWith(RFC_RC expected, RFC_RC rc, const RFC_ERROR_INFO& info)
{
    if (rc != expected)
        return ::testing::AssertionFailure() << "returned " << int(rc) << " instead of " << int(expected)
                                             << "; record: " << describe(info);
    if (info.code != rc || info.group != EXTERNAL_RUNTIME_FAILURE
        || u16(info.key) != u16(StandinLibrary::shared().api().RfcGetRcAsString(rc)) || info.message[0] == 0)
        return ::testing::AssertionFailure() << "record does not match the code: " << describe(info);
    return ::testing::AssertionSuccess();
}

// A call that succeeded and left the record cleared (code RFC_OK, group OK, empty texts).
inline ::testing::AssertionResult succeeded(RFC_RC rc, const RFC_ERROR_INFO& info)
{
    if (rc != RFC_OK || info.code != RFC_OK || info.group != OK || info.key[0] || info.message[0])
        return ::testing::AssertionFailure() << "returned " << int(rc) << "; record: " << describe(info);
    return ::testing::AssertionSuccess();
}

} // namespace pelk::test

// gtest prints error records readably.
inline void PrintTo(const RFC_ERROR_INFO& info, std::ostream* os)
{
    *os << pelk::test::describe(info);
}
