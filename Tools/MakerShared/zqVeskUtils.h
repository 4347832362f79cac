#pragma once
// Small helpers of the maker's utility units: SQL and file-name wildcards and the OK/Cancel
// confirmation.

#include <QString>

#include <functional>

/// "?" becomes "_" and "*" becomes "%".
[[nodiscard]] QString FileToSqlWildcards(const QString& text);
/// The text holds "_" or "%".
[[nodiscard]] bool HasSqlWildcards(const QString& text);
/// The text holds "?" or "*".
[[nodiscard]] bool HasFileWildcards(const QString& text);

enum class TOkCancelResultZQ { Ok, Cancel };

/// Shows a confirmation message with the buttons OK and Cancel and answers the choice; closing the
/// box any other way (Escape included) answers Cancel.
using TOkCancelBoxHookZQ = std::function<TOkCancelResultZQ(const QString& message)>;

/// Installs the box a GUI program shows; an empty hook removes it. Set it on the main thread before
/// any confirmation can be asked.
void SetOkCancelBoxHook(TOkCancelBoxHookZQ hook);

/// Asks through the installed hook. Without one (a console or a test) nobody can answer, so the
/// message goes to standard error and the answer is Cancel: an unseen question never counts as
/// consent to overwrite anything.
[[nodiscard]] TOkCancelResultZQ ShowOkCancelBox(const QString& message);
