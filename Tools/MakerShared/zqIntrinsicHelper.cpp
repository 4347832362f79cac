// String helper operations over ICU collation and case mapping.
#include "zqIntrinsicHelper.h"

#include "zqStdObj.h"

#include "host/zqHostExceptions.h"

#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/utrans.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <string>

namespace zqIntrinsicHelper {

namespace {

// ---- ICU plumbing --------------------------------------------------------------------------------

QByteArray IcuLocale(const QString& localeID)
{
    // An empty ID means the startup locale. The ID is passed to ICU as Latin-1 bytes.
    return (localeID.isEmpty() ? StartupLocaleID() : localeID).toLatin1();
}

bool IsTurkic(const QByteArray& locale)
{
    // Only the language subtag decides, so "tr_TR" and "az" are Turkic. If ICU fails, the locale
    // counts as not Turkic.
    char language[ULOC_LANG_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLanguage(locale.constData(), language, sizeof language, &status);
    if (U_FAILURE(status))
        return false;
    const std::string lang(language);
    return lang == "tr" || lang == "az";
}

// Deleter that lets unique_ptr close ICU collators.
struct CollatorCloser
{
    void operator()(UCollator* collator) const { ucol_close(collator); }
};

// Deleter that lets unique_ptr close ICU transliterators.
struct TransliteratorCloser
{
    void operator()(UTransliterator* transliterator) const { utrans_close(transliterator); }
};

// Opening a collator is costly and collators are not to be shared between threads while their
// attributes change, so each thread keeps the ones it has used. Null entries remember failures.
UCollator* CollatorFor(const QByteArray& locale, bool ignoreSymbols, bool digitsAsNumbers)
{
    thread_local std::map<std::string, std::unique_ptr<UCollator, CollatorCloser>> collators;
    // The key joins the locale and both options, for example "de_DE|sd" when symbols are ignored
    // and digits compare as numbers.
    std::string key = locale.toStdString();
    key += ignoreSymbols ? "|s" : "|-";
    key += digitsAsNumbers ? "d" : "-";
    const auto known = collators.find(key);
    if (known != collators.end())
        return known->second.get();

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCollator, CollatorCloser> collator(ucol_open(locale.constData(), &status));
    if (U_SUCCESS(status))
        ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    if (U_SUCCESS(status) && ignoreSymbols) {
        // Shifted handling up to the currency group lets spaces, punctuation, symbols and currency
        // signs be ignored at the first levels of comparison.
        ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, &status);
        ucol_setMaxVariable(collator.get(), UCOL_REORDER_CODE_CURRENCY, &status);
    }
    if (U_SUCCESS(status) && digitsAsNumbers)
        ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    // A failed setup is cached as null, so every later call with the same key returns null at once
    // and Compare answers -2.
    if (U_FAILURE(status))
        collator.reset();
    return collators.emplace(std::move(key), std::move(collator)).first->second.get();
}

// Applies one of ICU's built-in transliterations; the text stays as it was when it is unavailable.
QString Transliterate(const QString& text, const char16_t* id)
{
    // Transliterators are cached per thread by ID. A failed open is cached as null, and the text
    // is then returned unchanged.
    thread_local std::map<std::u16string, std::unique_ptr<UTransliterator, TransliteratorCloser>> cache;
    auto known = cache.find(id);
    if (known == cache.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UTransliterator, TransliteratorCloser> opened(
            utrans_openU(reinterpret_cast<const UChar*>(id), -1, UTRANS_FORWARD, nullptr, 0, nullptr, &status));
        if (U_FAILURE(status))
            opened.reset();
        known = cache.emplace(id, std::move(opened)).first;
    }
    if (!known->second || text.isEmpty())
        return text;

    // The buffer starts at twice the text length plus 16 (5 characters give 26) and doubles each
    // time ICU reports an overflow. Each attempt starts again from a fresh copy of the text.
    for (qsizetype capacity = text.size() * 2 + 16;; capacity *= 2) {
        QString buffer = text;
        buffer.resize(capacity);
        int32_t length = int32_t(text.size());
        int32_t limit = length;
        UErrorCode status = U_ZERO_ERROR;
        utrans_transUChars(known->second.get(), reinterpret_cast<UChar*>(buffer.data()), &length,
                           int32_t(capacity), 0, &limit, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR)
            continue;
        if (U_FAILURE(status))
            return text;
        // ICU reports the new text length in length, and the buffer is cut to it.
        buffer.truncate(length);
        return buffer;
    }
}

QString DropNonSpacingMarks(const QString& text)
{
    // Decomposition splits accents off as non-spacing marks, so "é" becomes "e" plus a combining
    // accent, and dropping the marks leaves "e".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        char32_t code = decomposed[i].unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(code) && i + 1 < decomposed.size() && decomposed[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(decomposed[i], decomposed[i + 1]);
            units = 2;
        }
        if (QChar::category(code) != QChar::Mark_NonSpacing)
            kept.append(decomposed.mid(i, units));
        i += units - 1;
    }
    return kept;
}

// One code point for one of the same UTF-16 length; lone surrogates stay as they are.
QString MapCase(const QString& self, const QString& localeID, bool upper)
{
    if (self.isEmpty())
        return self;
    const bool turkic = IsTurkic(IcuLocale(localeID));
    QString mapped = self;
    char16_t* units = reinterpret_cast<char16_t*>(mapped.data());
    for (qsizetype i = 0; i < mapped.size(); ++i) {
        UChar32 code = units[i];
        const bool pair = QChar::isHighSurrogate(units[i]) && i + 1 < mapped.size()
                          && QChar::isLowSurrogate(units[i + 1]);
        if (pair)
            code = UChar32(QChar::surrogateToUcs4(units[i], units[i + 1]));
        UChar32 result;
        if (turkic && upper && code == U'i')
            result = 0x0130; // LATIN CAPITAL LETTER I WITH DOT ABOVE
        else if (turkic && !upper && code == U'I')
            result = 0x0131; // LATIN SMALL LETTER DOTLESS I
        else
            result = upper ? u_toupper(code) : u_tolower(code);
        // A result that would need a different number of UTF-16 units is not written, and the
        // character stays unchanged. The text therefore keeps its length, which Replace and the
        // case-insensitive IndexOf rely on.
        if (QChar::requiresSurrogates(char32_t(result)) == pair) {
            if (pair) {
                units[i] = QChar::highSurrogate(char32_t(result));
                units[i + 1] = QChar::lowSurrogate(char32_t(result));
            } else {
                units[i] = char16_t(result);
            }
        }
        if (pair)
            ++i;
    }
    return mapped;
}

QString Window(const QString& text, int index, int length)
{
    // Index and length are clamped to the text, so "abc" with index 2 and length 5 gives "c", and
    // index -1 counts as 0.
    const qsizetype start = std::clamp<qsizetype>(index, 0, text.size());
    const qsizetype count = std::clamp<qsizetype>(length, 0, text.size() - start);
    return text.mid(start, count);
}

bool IsBlank(QChar ch)
{
    // Space and every control character below it count as blank.
    return ch.unicode() < 33;
}

} // namespace

QString StartupLocaleID()
{
    // Worked out once, on the first call, from ICU's default locale.
    static const QString id = [] {
        const QString icuDefault = QString::fromLatin1(uloc_getDefault());
        // ICU names the C and POSIX locales en_US_POSIX; without a locale we fall back to U.S. English.
        if (icuDefault.isEmpty() || icuDefault == u"root" || icuDefault.startsWith(u"en_US_POSIX"))
            return QStringLiteral("en_US");
        return icuDefault;
    }();
    return id;
}

// ---- Comparison ----------------------------------------------------------------------------------

int Compare(const QString& strA, int indexA, const QString& strB, int indexB, int lengthA, int lengthB,
            TCompareOptions options, const QString& localeID)
{
    // Emptiness is checked on the whole strings, not on the windows, so an empty string sorts
    // first whatever the indices.
    if (strA.isEmpty() || strB.isEmpty())
        return strA.isEmpty() ? (strB.isEmpty() ? 0 : -1) : 1;

    const QByteArray locale = IcuLocale(localeID);
    QString a = Window(strA, indexA, lengthA);
    QString b = Window(strB, indexB, lengthB);
    auto both = [&](auto fold) {
        a = fold(a);
        b = fold(b);
    };
    // Width first, so that half-width katakana become full-width ones the kana folding knows.
    if (options.testFlag(coIgnoreWidth))
        both([](const QString& s) { return Transliterate(s, u"Halfwidth-Fullwidth"); });
    if (options.testFlag(coIgnoreKanaType))
        both([](const QString& s) { return Transliterate(s, u"Katakana-Hiragana"); });
    if (options.testAnyFlags(coIgnoreNonSpace | coLingIgnoreDiacritic))
        both(DropNonSpacingMarks);
    // Without linguistic casing, case is folded as the invariant locale does (no Turkish i).
    if (options.testFlag(coLingIgnoreCase) || (options.testFlag(coIgnoreCase) && options.testFlag(coLingCasing)))
        both([&](const QString& s) { return MapCase(s, localeID, false); });
    else if (options.testFlag(coIgnoreCase))
        both([](const QString& s) { return MapCase(s, QStringLiteral("root"), false); });

    // -2 means no collator could be set up. Callers that test for 0 treat it as unequal, and
    // RegisterVersionInfoForAboutBox treats it like "less".
    UCollator* collator = CollatorFor(locale, options.testFlag(coIgnoreSymbols), options.testFlag(coDigitAsNumbers));
    if (!collator)
        return -2;
    switch (ucol_strcoll(collator, reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
                         reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()))) {
    case UCOL_LESS:
        return -1;
    case UCOL_EQUAL:
        return 0;
    case UCOL_GREATER:
        return 1;
    }
    return -2;
}

int Compare(const QString& strA, int indexA, const QString& strB, int indexB, int lengthA, int lengthB,
            bool ignoreCase, const QString& localeID)
{
    // ignoreCase sets only coIgnoreCase, so case is folded the invariant way and not the Turkish
    // way.
    return Compare(strA, indexA, strB, indexB, lengthA, lengthB,
                   ignoreCase ? TCompareOptions(coIgnoreCase) : TCompareOptions(), localeID);
}

bool StartsWith(const QString& self, const QString& value, bool ignoreCase)
{
    // Comparison is by code unit, with only ASCII letters folded when ignoring case. Missing
    // characters of self read as NUL, so "ab" does not start with "abc". An empty value always
    // matches.
    for (qsizetype i = 0; i < value.size(); ++i) {
        char16_t a = i < self.size() ? self[i].unicode() : u'\0';
        char16_t b = value[i].unicode();
        if (a == 0 && b == 0)
            return true;
        if (ignoreCase) {
            if (a >= u'a' && a <= u'z')
                a -= u'a' - u'A';
            if (b >= u'a' && b <= u'z')
                b -= u'a' - u'A';
        }
        if (a != b)
            return false;
    }
    return true;
}

namespace {

// The guards that EndsWith and EndsWithIgnoreCase share. A tail that begins with the low half of
// a surrogate pair would match half a character; only that is refused. (The Windows version
// refused any tail behind a low surrogate, so that "😀a" did not end with "a".)
bool TailComparable(const QString& self, const QString& value)
{
    if (value.isEmpty() || value.size() > self.size())
        return false;
    const qsizetype tail = self.size() - value.size();
    return !(tail > 0 && self[tail].isLowSurrogate() && self[tail - 1].isHighSurrogate());
}

} // namespace

bool EndsWith(const QString& self, const QString& value, bool ignoreCase)
{
    if (ignoreCase)
        return EndsWithIgnoreCase(self, value);
    if (!TailComparable(self, value))
        return false;
    // Tail and value are compared by collation in the startup locale, so canonically equivalent
    // forms count as equal.
    return Compare(value, 0, self, int(self.size() - value.size()), int(value.size()), int(value.size()),
                   TCompareOptions(), StartupLocaleID())
           == 0;
}

bool EndsWithIgnoreCase(const QString& self, const QString& value)
{
    if (!TailComparable(self, value))
        return false;
    return Compare(value, 0, self, int(self.size() - value.size()), int(value.size()), int(value.size()),
                   TCompareOptions(coIgnoreCase), StartupLocaleID())
           == 0;
}

// ---- Searching -----------------------------------------------------------------------------------

bool Contains(const QString& self, const QString& value)
{
    // An empty value gives false.
    return !value.isEmpty() && self.contains(value);
}

int IndexOf(const QString& self, QChar value)
{
    return int(self.indexOf(value));
}

int IndexOf(const QString& self, const QString& value, int startIndex)
{
    // An empty value gives -1. A startIndex equal to the length is allowed and simply finds
    // nothing.
    if (value.isEmpty() || startIndex < 0 || startIndex > self.size())
        return -1;
    return int(self.indexOf(value, startIndex));
}

int IndexOf(const QString& self, const QString& value, bool ignoreCase)
{
    if (!ignoreCase)
        return IndexOf(self, value, 0);
    // Both texts are upper-cased in the startup locale. MapCase keeps lengths, so the index found
    // is valid in self.
    return IndexOf(ToUpper(self, StartupLocaleID()), ToUpper(value, StartupLocaleID()), 0);
}

int IndexOfAny(const QString& self, QStringView anyOf)
{
    return IndexOfAny(self, anyOf, 0, int(self.size()));
}

int IndexOfAny(const QString& self, QStringView anyOf, int startIndex)
{
    if (startIndex < 0)
        return -1;
    return IndexOfAny(self, anyOf, startIndex, int(std::max<qsizetype>(self.size() - startIndex, 0)));
}

int IndexOfAny(const QString& self, QStringView anyOf, int startIndex, int count)
{
    if (startIndex < 0 || count < 0)
        return -1;
    // The range is cut at the end of the text, so "abcdef" with start 4 and count 10 searches
    // positions 4 and 5.
    const qsizetype end = std::min<qsizetype>(self.size(), qsizetype(startIndex) + count);
    for (qsizetype i = startIndex; i < end; ++i)
        if (anyOf.contains(self[i]))
            return int(i);
    return -1;
}

int LastIndexOf(const QString& self, QChar value)
{
    return LastIndexOf(self, value, int(self.size()) - 1, int(self.size()));
}

int LastIndexOf(const QString& self, QChar value, int startIndex, int count)
{
    // The search runs backwards from startIndex over count characters. "abcabc" with 'a', start 5
    // and count 3 checks 5, 4 and 3 and answers 3.
    const qsizetype from = std::min<qsizetype>(startIndex, self.size() - 1);
    const qsizetype downTo = std::max<qsizetype>(0, qsizetype(startIndex) - count + 1);
    for (qsizetype i = from; i >= downTo; --i)
        if (self[i] == value)
            return int(i);
    return -1;
}

int LastIndexOf(const QString& self, const QString& value)
{
    return LastIndexOf(self, value, int(self.size()) - 1, int(self.size()));
}

int LastIndexOf(const QString& self, const QString& value, int startIndex, int count)
{
    if (value.isEmpty())
        return -1;
    // A candidate is where a match would end at startIndex. An out-of-range startIndex means the
    // end of the text. With "abcabc", "bc", 5 and 6, the first candidate is 4, which matches. A
    // value longer than self gives a negative candidate and -1.
    qsizetype candidate = startIndex >= 0 && startIndex < self.size() ? startIndex - value.size() + 1
                                                                       : self.size() - value.size();
    candidate = std::min(candidate, self.size() - value.size());
    const qsizetype downTo = std::max<qsizetype>(0, qsizetype(startIndex) - count + 1);
    for (; candidate >= downTo; --candidate)
        if (QStringView(self).sliced(candidate, value.size()) == value)
            return int(candidate);
    return -1;
}

int LastIndexOf(const QString& self, const QString& value, bool ignoreCase)
{
    if (!ignoreCase)
        return LastIndexOf(self, value);
    return LastIndexOf(ToUpper(self, StartupLocaleID()), ToUpper(value, StartupLocaleID()));
}

int IndexOfToken(const QString& self, const QString& value, const QString& delimChars, bool ignoreCase)
{
    // Tokens are counted from 0. The first one equal to value under Compare gives the answer.
    TStringTokenizerZQ tokenizer(self, delimChars, false);
    for (int ordinal = 0; tokenizer.HasMoreTokens(); ++ordinal) {
        const QString token = tokenizer.NextToken();
        if (Compare(token, 0, value, 0, int(token.size()), int(value.size()), ignoreCase, StartupLocaleID()) == 0)
            return ordinal;
    }
    return -1;
}

// ---- Parts and edits -----------------------------------------------------------------------------

int Length(const QString& self)
{
    return int(self.size());
}

QChar Chars(const QString& self, int index)
{
    // Out-of-range indices throw EListError naming the index.
    if (index < 0 || index >= self.size())
        throw zq::EListError(QStringLiteral("Index out of bounds (%1)").arg(index));
    return self[index];
}

bool IsEmpty(const QString& self)
{
    return self.isEmpty();
}

bool IsEmptyOrBlank(const QString& self)
{
    return Trim(self).isEmpty();
}

QString Substring(const QString& self, int startIndex)
{
    // A negative start counts as 0, and a start at or past the end gives an empty text.
    const qsizetype start = std::max(startIndex, 0);
    return start >= self.size() ? QString() : self.mid(start);
}

QString Substring(const QString& self, int startIndex, int length)
{
    // A negative length gives an empty text. A longer length is cut at the end.
    if (length < 0)
        return QString();
    const qsizetype start = std::max(startIndex, 0);
    if (start >= self.size())
        return QString();
    return self.mid(start, std::min<qsizetype>(length, self.size() - start));
}

QString SubstringBefore(const QString& self, const QString& delimiter)
{
    // A missing or empty delimiter gives an empty text.
    const int at = IndexOf(self, delimiter, 0);
    return at < 0 ? QString() : self.left(at);
}

QString SubstringAfter(const QString& self, const QString& delimiter)
{
    const int at = IndexOf(self, delimiter, 0);
    return at < 0 ? QString() : self.mid(at + delimiter.size());
}

QString Trim(const QString& self)
{
    // Blank means any character below code 33, as IsBlank defines it.
    return TrimRight(TrimLeft(self));
}

QString TrimLeft(const QString& self)
{
    qsizetype start = 0;
    while (start < self.size() && IsBlank(self[start]))
        ++start;
    return self.mid(start);
}

QString TrimRight(const QString& self)
{
    qsizetype end = self.size();
    while (end > 0 && IsBlank(self[end - 1]))
        --end;
    return self.left(end);
}

QString Replace(const QString& self, QChar oldChar, QChar newChar)
{
    QString result = self;
    return result.replace(oldChar, newChar);
}

QString Replace(const QString& self, const QString& oldValue, const QString& newValue)
{
    return Replace(self, oldValue, newValue, rfReplaceAll);
}

QString Replace(const QString& self, const QString& oldValue, const QString& newValue, TReplaceFlags flags)
{
    if (oldValue.isEmpty())
        return self;
    // Case mapping keeps lengths, so positions found in the upper-cased copies hold for self.
    const bool ignoreCase = flags.testFlag(rfIgnoreCase);
    const QString text = ignoreCase ? ToUpper(self, StartupLocaleID()) : self;
    const QString pattern = ignoreCase ? ToUpper(oldValue, StartupLocaleID()) : oldValue;
    QString result;
    qsizetype copied = 0;
    // The search resumes behind the last match, so replacement text is never searched again. With
    // case ignored, "aXbx" with "x" replaced by "yy" gives "ayybyy". Without rfReplaceAll only the
    // first match is replaced.
    for (qsizetype at = text.indexOf(pattern); at >= 0; at = text.indexOf(pattern, copied)) {
        result += QStringView(self).sliced(copied, at - copied);
        result += newValue;
        copied = at + pattern.size();
        if (!flags.testFlag(rfReplaceAll))
            break;
    }
    result += QStringView(self).sliced(copied);
    return result;
}

QString ToUpper(const QString& self, const QString& localeID)
{
    return MapCase(self, localeID, true);
}

QString ToLower(const QString& self, const QString& localeID)
{
    return MapCase(self, localeID, false);
}

QString IfEmpty(const QString& self, const QString& defaultValue)
{
    return self.isEmpty() ? defaultValue : self;
}

QString AppendIfNotEmpty(const QString& self, const QString& suffix)
{
    return self.isEmpty() ? QString() : self + suffix;
}

QString IncludeTrailingPathDelimiter(const QString& self)
{
    // Only '/' counts as the path delimiter, and at most one trailing '/' is removed below.
    return self.endsWith(u'/') ? self : self + u'/';
}

QString ExcludeTrailingPathDelimiter(const QString& self)
{
    return self.endsWith(u'/') ? self.chopped(1) : self;
}

QStringList Split(const QString& self, QStringView separators)
{
    return Split(self, separators, TStringSplitOptions::None, std::numeric_limits<int>::max());
}

QStringList Split(const QString& self, QStringView separators, TStringSplitOptions options, int count)
{
    QStringList parts;
    int start = 0;
    // Any one character from separators ends a part. Once count parts are collected, the rest of
    // the text is dropped, so "a,b,c" with count 2 gives "a" and "b".
    while (parts.size() < count) {
        const int separator = IndexOfAny(self, separators, start);
        if (separator < 0) {
            // Text behind the last separator is added only when it is not empty, so "a," gives
            // just "a" while "a,,b" gives "a", "" and "b" unless ExcludeEmpty is set.
            if (start < self.size())
                parts.append(self.mid(start));
            break;
        }
        if (separator > start || options != TStringSplitOptions::ExcludeEmpty)
            parts.append(self.mid(start, separator - start));
        start = separator + 1;
    }
    return parts;
}

// ---- On a character and an integer ---------------------------------------------------------------

bool IsInArray(QChar self, QStringView chars)
{
    return chars.contains(self);
}

int Add(int self, int value)
{
    return self + value;
}

} // namespace zqIntrinsicHelper
