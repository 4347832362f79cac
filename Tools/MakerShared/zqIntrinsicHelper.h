#pragma once
// String helper operations of the maker's utility units, written as free functions whose first
// argument is the string the operation works on (self). Indexes are zero-based and lengths count
// UTF-16 code units. Nothing here keeps shared state; every function may run on any thread.
//
// Locales. A locale ID is an ICU locale name ("en_US", "de_DE", "tr_TR"); an empty ID stands for
// the start-up locale: ICU's default locale of the process (taken from LC_ALL, LC_MESSAGES or
// LANG), or "en_US" when the process has none (C and POSIX included). Linux has no separate
// per-user default locale, so the start-up locale serves wherever the user's default is meant.
//
// Comparison is ICU collation of the locale at tertiary strength. Each compare option is applied
// as what it means: case, width and kana type are folded on copies of both texts, non-spacing
// marks are dropped after canonical decomposition, symbols and punctuation become ignorable and
// digits compare by numeric value. ICU's default order already sorts punctuation as characters,
// which is what the string-sort option asks for.
//
// Case mapping maps one code point to one code point of the same UTF-16 length, so a mapped text
// keeps its length and every index into it: simple Unicode case mapping, with Turkish and
// Azerbaijani dotted and dotless i when the locale's language is one of them. It cannot fail.

#include <QChar>
#include <QFlags>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace zqIntrinsicHelper {

/// Compare options; the bit positions are those of the Windows version's option set.
enum TCompareOption : quint32 {
    coLingIgnoreCase = 1u << 0,      // ignore case with the locale's casing
    coLingIgnoreDiacritic = 1u << 1, // ignore non-spacing marks
    coIgnoreCase = 1u << 2,          // ignore case; the locale's casing only with coLingCasing
    coIgnoreKanaType = 1u << 3,      // hiragana equals katakana
    coIgnoreNonSpace = 1u << 4,      // ignore non-spacing marks
    coIgnoreSymbols = 1u << 5,       // ignore blanks, punctuation and symbols
    coIgnoreWidth = 1u << 6,         // half-width equals full-width
    coLingCasing = 1u << 7,          // coIgnoreCase uses the locale's casing
    coDigitAsNumbers = 1u << 8,      // runs of digits compare by value
    coStringSort = 1u << 9,          // punctuation sorts as characters (ICU's default)
};
Q_DECLARE_FLAGS(TCompareOptions, TCompareOption)

enum TReplaceFlag : quint32 {
    rfReplaceAll = 1u << 0,
    rfIgnoreCase = 1u << 1,
};
Q_DECLARE_FLAGS(TReplaceFlags, TReplaceFlag)

enum class TStringSplitOptions { None, ExcludeEmpty };

/// The start-up locale's ICU name (see above); read once.
[[nodiscard]] QString StartupLocaleID();

// ---- Comparison ----------------------------------------------------------------------------------

/// When either string is empty: 1 if only strA has characters, -1 if only strB has, 0 if both are
/// empty. Otherwise the collation of lengthA units of strA from indexA with lengthB units of strB
/// from indexB: -1, 0 or 1, and -2 when no collator can be had. Index and length are cut to the
/// string, so a caller's bad range reads nothing outside it.
[[nodiscard]] int Compare(const QString& strA, int indexA, const QString& strB, int indexB, int lengthA,
                          int lengthB, TCompareOptions options, const QString& localeID = QString());
/// ignoreCase stands for the options {coIgnoreCase}.
[[nodiscard]] int Compare(const QString& strA, int indexA, const QString& strB, int indexB, int lengthA,
                          int lengthB, bool ignoreCase, const QString& localeID = QString());

/// Code-unit comparison of the first value.size() units; with ignoreCase only a-z match their
/// capitals. An empty value always matches. As with zero-terminated texts, the comparison ends
/// where both have a zero character (self counts as zero-terminated).
[[nodiscard]] bool StartsWith(const QString& self, const QString& value, bool ignoreCase = false);
/// False for an empty value, a value longer than self, or a tail that would begin inside a
/// surrogate pair; otherwise the tail of self compared with value in the start-up locale (with
/// ignoreCase: EndsWithIgnoreCase).
[[nodiscard]] bool EndsWith(const QString& self, const QString& value, bool ignoreCase = false);
/// As EndsWith, comparing with coIgnoreCase.
[[nodiscard]] bool EndsWithIgnoreCase(const QString& self, const QString& value);

// ---- Searching -----------------------------------------------------------------------------------

/// Exact match; an empty value is never contained.
[[nodiscard]] bool Contains(const QString& self, const QString& value);
[[nodiscard]] int IndexOf(const QString& self, QChar value);
/// First exact occurrence from startIndex (0..length); -1 when none, for an empty value and for a
/// start outside that range.
[[nodiscard]] int IndexOf(const QString& self, const QString& value, int startIndex);
/// From index 0; with ignoreCase both texts are upper-cased in the start-up locale first.
[[nodiscard]] int IndexOf(const QString& self, const QString& value, bool ignoreCase);
/// First character that is one of the units of anyOf, from startIndex within count units (cut at
/// the end); -1 when none or when startIndex or count is negative.
[[nodiscard]] int IndexOfAny(const QString& self, QStringView anyOf);
[[nodiscard]] int IndexOfAny(const QString& self, QStringView anyOf, int startIndex);
[[nodiscard]] int IndexOfAny(const QString& self, QStringView anyOf, int startIndex, int count);
/// Backward search from min(startIndex, last index) down to max(0, startIndex - count + 1).
[[nodiscard]] int LastIndexOf(const QString& self, QChar value);
[[nodiscard]] int LastIndexOf(const QString& self, QChar value, int startIndex, int count);
/// Backward search for a string: the first candidate start is startIndex - value.size() + 1 when
/// startIndex lies within self, else self.size() - value.size(); candidates go down to
/// max(0, startIndex - count + 1). -1 for an empty value or no match.
[[nodiscard]] int LastIndexOf(const QString& self, const QString& value);
[[nodiscard]] int LastIndexOf(const QString& self, const QString& value, int startIndex, int count);
[[nodiscard]] int LastIndexOf(const QString& self, const QString& value, bool ignoreCase);
/// Ordinal of the first token (split at the characters of delimChars, empty tokens skipped) that
/// compares equal to value in the start-up locale; -1 when none. An empty delimChars raises the
/// tokenizer's EOrmvaleError.
[[nodiscard]] int IndexOfToken(const QString& self, const QString& value, const QString& delimChars,
                               bool ignoreCase);

// ---- Parts and edits -----------------------------------------------------------------------------

[[nodiscard]] int Length(const QString& self);
/// The code unit at the index; an index outside self raises zq::EListError.
[[nodiscard]] QChar Chars(const QString& self, int index);
[[nodiscard]] bool IsEmpty(const QString& self);
[[nodiscard]] bool IsEmptyOrBlank(const QString& self);
/// From startIndex (a negative start counts as 0) to the end; "" from the end on.
[[nodiscard]] QString Substring(const QString& self, int startIndex);
/// At most length units (cut at the end; a negative start counts as 0 without shortening the
/// length); "" for a negative length.
[[nodiscard]] QString Substring(const QString& self, int startIndex, int length);
/// Text before / behind the first exact occurrence of delimiter; "" when it does not occur (an
/// empty delimiter never occurs).
[[nodiscard]] QString SubstringBefore(const QString& self, const QString& delimiter);
[[nodiscard]] QString SubstringAfter(const QString& self, const QString& delimiter);
/// Remove units below 33 (blanks and control characters).
[[nodiscard]] QString Trim(const QString& self);
[[nodiscard]] QString TrimLeft(const QString& self);
[[nodiscard]] QString TrimRight(const QString& self);
[[nodiscard]] QString Replace(const QString& self, QChar oldChar, QChar newChar);
[[nodiscard]] QString Replace(const QString& self, const QString& oldValue, const QString& newValue);
/// Occurrences from left to right without overlap, inserted text not searched again; the first
/// only unless rfReplaceAll; with rfIgnoreCase found on copies upper-cased in the start-up locale.
/// An empty oldValue replaces nothing.
[[nodiscard]] QString Replace(const QString& self, const QString& oldValue, const QString& newValue,
                              TReplaceFlags flags);
/// Upper / lower case in the locale, of the same length as self.
[[nodiscard]] QString ToUpper(const QString& self, const QString& localeID = QString());
[[nodiscard]] QString ToLower(const QString& self, const QString& localeID = QString());
[[nodiscard]] QString IfEmpty(const QString& self, const QString& defaultValue);
/// self + suffix, or "" when self is empty.
[[nodiscard]] QString AppendIfNotEmpty(const QString& self, const QString& suffix);
/// One trailing "/" added when missing or removed when present: paths here use the slash.
[[nodiscard]] QString IncludeTrailingPathDelimiter(const QString& self);
[[nodiscard]] QString ExcludeTrailingPathDelimiter(const QString& self);

/// The parts between separator characters, at most count of them; empty parts only without
/// ExcludeEmpty. When the separators run out before count parts, a non-empty rest is the last
/// part: "A=" gives {"A"}, "=B" gives {"", "B"}.
[[nodiscard]] QStringList Split(const QString& self, QStringView separators);
[[nodiscard]] QStringList Split(const QString& self, QStringView separators, TStringSplitOptions options,
                                int count);

// ---- On a character and an integer ---------------------------------------------------------------

[[nodiscard]] bool IsInArray(QChar self, QStringView chars);
[[nodiscard]] int Add(int self, int value);

} // namespace zqIntrinsicHelper

Q_DECLARE_OPERATORS_FOR_FLAGS(zqIntrinsicHelper::TCompareOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(zqIntrinsicHelper::TReplaceFlags)
