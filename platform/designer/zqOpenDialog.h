#pragma once
// The open-file dialog of the designer's editors. The designer layer has no widgets: the host
// installs a file chooser (a QFileDialog, or a test's stand-in) that shows the dialog and answers
// whether the user confirmed.
//
// Thread rule: the chooser is process-wide; dialogs run on the host's main thread.

#include <QFlags>
#include <QString>

#include <cstdint>
#include <functional>

#pragma GCC visibility push(default)

enum TOpenOption : std::uint8_t {
    ofPathMustExist = 0x01, // the chosen file's folder exists
    ofFileMustExist = 0x02, // the chosen file exists
};
Q_DECLARE_FLAGS(TOpenOptions, TOpenOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TOpenOptions)

class TOpenDialog;

/// Shows the dialog: starts with its FileName, offers its Filter, honours its Options; on
/// confirmation stores the chosen file in FileName and answers true.
using TFileChooser = std::function<bool(TOpenDialog& dialog)>;

/// One file-open request.
class TOpenDialog final
{
public:
    [[nodiscard]] const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& value) { FFileName = value; }
    /// Pairs of description and patterns, all separated by "|": "Text files (*.txt)|*.TXT|All
    /// files (*.*)|*.*"; several patterns of one pair are separated by ";".
    [[nodiscard]] const QString& Filter() const { return FFilter; }
    void SetFilter(const QString& value) { FFilter = value; }
    [[nodiscard]] TOpenOptions Options() const { return FOptions; }
    void SetOptions(TOpenOptions value) { FOptions = value; }

    /// Runs the installed chooser; true when the user confirmed. Raises zq::Exception "No file
    /// chooser is installed" when the host installed none.
    bool Execute();

    /// Installs the chooser (an empty one removes it) and answers the one installed before.
    static TFileChooser SetFileChooser(TFileChooser chooser);

private:
    QString FFileName;
    QString FFilter;
    TOpenOptions FOptions;
};

#pragma GCC visibility pop
