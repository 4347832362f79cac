#include "zqStandinText.h"

#include <QChar>

#include <algorithm>

namespace zq::standin {

std::u16string_view terminatedView(const SAP_UC* text) noexcept
{
    return text ? std::u16string_view(text) : std::u16string_view();
}

std::u16string_view boundedView(const SAP_UC* text, std::size_t capacity) noexcept
{
    if (!text)
        return {};
    const SAP_UC* end = std::find(text, text + capacity, SAP_UC(0));
    return {text, std::size_t(end - text)};
}

void copyTerminated(std::u16string_view text, SAP_UC* target, std::size_t capacity) noexcept
{
    if (!target || capacity == 0)
        return;
    const std::size_t count = std::min(text.size(), capacity - 1);
    std::copy_n(text.data(), count, target);
    target[count] = 0;
}

char16_t foldCase(char16_t c) noexcept
{
    if (c < 0x80)
        return c >= u'a' && c <= u'z' ? char16_t(c - (u'a' - u'A')) : c;
    const char32_t upper = QChar::toUpper(char32_t(c));
    // A code unit whose upper case lies outside the BMP keeps its case: names stay equally long.
    return upper <= 0xFFFF ? char16_t(upper) : c;
}

std::u16string foldCase(std::u16string_view text)
{
    std::u16string folded(text.size(), u'\0');
    std::transform(text.begin(), text.end(), folded.begin(),
                   [](char16_t c) { return foldCase(c); });
    return folded;
}

std::size_t NameHash::operator()(std::u16string_view name) const noexcept
{
    // FNV-1a over the folded code units: names are short, so a simple loop beats folding a copy.
    std::size_t hash = 0xcbf29ce484222325ull;
    for (const char16_t c : name) {
        hash ^= foldCase(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

bool NameEqual::operator()(std::u16string_view a, std::u16string_view b) const noexcept
{
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(),
                         [](char16_t x, char16_t y) { return x == y || foldCase(x) == foldCase(y); });
}

} // namespace zq::standin
