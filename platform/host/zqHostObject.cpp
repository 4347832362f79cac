/*
 * Turns a std::type_info into its class name without enclosing scopes, demangled once per type and
 * then served from a mutex-guarded cache.
 */
#include "host/zqHostObject.h"

#include <cxxabi.h>

#include <cstdlib>
#include <mutex>
#include <typeindex>
#include <unordered_map>

QString zq::ClassNameOf(const std::type_info& type)
{
    static std::mutex lock;
    static std::unordered_map<std::type_index, QString> cache;

    std::lock_guard guard(lock);
    auto found = cache.find(type);
    if (found != cache.end())
        return found->second;

    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    // Templates keep their arguments; only the scope before the class itself is dropped.
    const qsizetype templateStart = name.indexOf(u'<');
    // The search for "::" starts at any "<", so "zq::TStringList" gives "TStringList" and
    // "a::B<c::D>" gives "B<c::D>".
    const qsizetype scopeEnd = name.lastIndexOf(u"::", templateStart < 0 ? -1 : templateStart);
    if (scopeEnd >= 0)
        name = name.mid(scopeEnd + 2);
    cache.emplace(type, name);
    return name;
}
