// The convert job: folder checks, file listing, one file's conversion and the log protocol.

#include "oRecaster.h"
#include "oRecasterText_p.h"

#include "fileio/zqFileReplace.h"
#include "textfile/zqTextFile.h"
#include "version/zqVersionRecord.h"
#include "zqError.h"
#include "zqIntrinsicHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

using namespace zqIntrinsicHelper;
using namespace oRecaster;

namespace {

QString CanonicalDir(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

bool IsInside(const QString& canonical, const QString& root)
{
    return canonical == root || canonical.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

// Replaces the file by the bytes (fileio/zqFileReplace.h), flushed with the batch: a failed save
// leaves the old file as it was and a rewritten file keeps its permissions. A link is written
// through when the file it names lies in the target tree; a link to a file elsewhere (or to none)
// is replaced, so that the file outside stays as it was.
void SaveReplacing(const QString& fileName, const QByteArray& bytes, zq::platform::SyncBatch* batch,
                   const QString& targetRoot)
{
    const QFileInfo info(fileName);
    const bool inside = !info.isSymLink() || IsInside(info.canonicalFilePath(), targetRoot);
    zq::platform::FileReplacement file(fileName, zq::platform::NewFileMode::Default, batch,
                                       inside ? zq::platform::LinkHandling::WriteThrough
                                              : zq::platform::LinkHandling::ReplaceLink);
    if (!file.write(bytes) || !file.commit())
        RaiseOrmvaleError(QStringLiteral("cannot write file '%1': %2").arg(fileName, file.errorString()));
}

} // namespace

TConvertJob::TConvertJob()
    : FSourcePathFiles(new QStringList), FSourcePathSubDirs(new QStringList), FRules(new TRules),
      FVisited(std::make_shared<QSet<QString>>())
{
}

TConvertJob::~TConvertJob()
{
    delete FRules;
    delete FSourcePathSubDirs;
    delete FSourcePathFiles;
}

QString TConvertJob::ProgramFile()
{
    return zq::platform::runningProgramFile();
}

QString TConvertJob::SourcePath() const
{
    if (FSourcePath.isEmpty())
        return QFileInfo(ProgramFile()).absolutePath() + QStringLiteral("/SourceFiles/");
    return IncludeTrailingPathDelimiter(FSourcePath);
}

QString TConvertJob::TargetPath() const
{
    if (FTargetPath.isEmpty())
        return QFileInfo(ProgramFile()).absolutePath() + QStringLiteral("/TargetFiles/");
    return IncludeTrailingPathDelimiter(FTargetPath);
}

QString TConvertJob::RuleFileName() const
{
    if (FRuleFileName.isEmpty()) {
        const QFileInfo program(ProgramFile());
        return program.absolutePath() + u'/' + program.completeBaseName() + QStringLiteral(".txt");
    }
    if (!QDir::isAbsolutePath(FRuleFileName) && !FRuleFileName.contains(u'/'))
        return QFileInfo(ProgramFile()).absolutePath() + u'/' + FRuleFileName;
    return FRuleFileName;
}

QString TConvertJob::SourcePattern() const
{
    return FSourcePattern.isEmpty() ? QStringLiteral("*.*") : FSourcePattern;
}

void TConvertJob::Log(const QString& AText, TConverterJobLogEventType AType)
{
    if (FOnLog)
        FOnLog(AText, AType);
}

void TConvertJob::Convert(TConvertionMode AConvType)
{
    Log(QStringLiteral("conversion started ..."), cvlogev_newline);
    int changed = 0;
    FRootCanonical.clear();
    FTargetRootCanonical.clear();
    FVisited->clear();
    // One flush of the written files at the end of the run, not one per file: a flush per file
    // made runs on a disk several times slower. Files converted before an error stay written, so
    // they are flushed too.
    zq::platform::SyncBatch batch;
    FSyncBatch = &batch;
    try {
        ConvertFiles(AConvType, false, changed);
    } catch (...) {
        FSyncBatch = nullptr;
        (void)batch.sync(); // the error that stopped the run is the one to report
        throw;
    }
    FSyncBatch = nullptr;
    if (!batch.sync())
        RaiseOrmvaleError(QStringLiteral("cannot flush the converted files to disk: %1").arg(batch.errorString()));
    Log(QStringLiteral("conversion finished"), cvlogev_newline);
    Log(QStringLiteral("Total No of changed files: ") + QString::number(changed), cvlogev_newline);
}

bool TConvertJob::SvnDirExists(const QString& ADir)
{
    const QString dir = QDir::cleanPath(QFileInfo(ADir).absoluteFilePath());
    if (QFileInfo(dir + QStringLiteral("/.svn")).isDir())
        return true;
    const QString parent = QFileInfo(dir).absolutePath();
    if (QFileInfo(parent).absolutePath() != parent)
        return SvnDirExists(parent);
    return false;
}

void TConvertJob::CheckPaths()
{
    if (!QFileInfo(SourcePath()).isDir())
        RaiseOrmvaleError(QStringLiteral("source path does not exist"));
    if (!QFileInfo(TargetPath()).isDir())
        RaiseOrmvaleError(QStringLiteral("target path does not exist"));
    // The same folder may be spelled in many ways ("/.", "..", links): compare where they lead.
    const bool same = CanonicalDir(SourcePath()) == CanonicalDir(TargetPath());
    if (FConvType == cvmode_SinglePath && same)
        RaiseOrmvaleError(
            QStringLiteral("source and target path shall not be identical for \"single path conversion\"!"));
    if (FConvType != cvmode_SinglePath && !same)
        RaiseOrmvaleError(
            QStringLiteral("source and target path shall identical for \"recursive overwrite conversion\"!"));
    if (FConvType != cvmode_SinglePath && !FInRecursion && !SvnDirExists(SourcePath()))
        RaiseOrmvaleError(QStringLiteral(
            "svn directory has to exist in the root path for \"recursive overwrite conversion\"!"));
}

void TConvertJob::ScanSourceFiles()
{
    FSourcePathFiles->clear();
    QString pattern = SourcePattern();
    if (pattern == u"*.*")
        pattern = QStringLiteral("*"); // every file, as the pattern means on Windows
    const QDir dir(SourcePath());
    const QFileInfoList entries =
        dir.entryInfoList({pattern}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    QStringList names;
    for (const QFileInfo& entry : entries) {
        const QString upper = UpperText(entry.absoluteFilePath()).right(4);
        if (upper == u".PAS" || upper == u".DFM")
            names += entry.fileName();
    }
    if (!FLimitToFormUnits) {
        *FSourcePathFiles = names;
        return;
    }
    // The unit beside each form, whatever the case of its name: the folder's files by upper-cased
    // name, the first in name order winning.
    QHash<QString, QString> filesByUpperName;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const QString upper = UpperText(entry.fileName());
        if (!filesByUpperName.contains(upper))
            filesByUpperName.insert(upper, entry.fileName());
    }
    for (const QString& name : names) {
        if (UpperText(name.right(4)) != u".DFM")
            continue;
        const auto unit = filesByUpperName.constFind(UpperText(name.left(name.size() - 4) + QStringLiteral(".pas")));
        if (unit != filesByUpperName.cend())
            *FSourcePathFiles << name << *unit;
    }
}

void TConvertJob::ScanSubDirs()
{
    FSourcePathSubDirs->clear();
    const QDir dir(SourcePath());
    for (const QFileInfo& entry : dir.entryInfoList({QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot,
                                                    QDir::Name)) {
        if (entry.isHidden())
            continue;
        // Never leave the root through a link, and never visit a folder twice.
        const QString canonical = entry.canonicalFilePath();
        if (canonical.isEmpty() || !IsInside(canonical, FRootCanonical) || FVisited->contains(canonical))
            continue;
        *FSourcePathSubDirs += entry.fileName();
    }
}

void TConvertJob::ConvertSubDirs(int& AChangedFiles)
{
    if (FConvType != cvmode_RecursivelyOverwrite)
        return;
    ScanSubDirs();
    if (!FSourcePathSubDirs->isEmpty())
        Log(QString::number(FSourcePathSubDirs->size()) + QStringLiteral(" sub directories found"), cvlogev_newline);
    FCurrentSourceFile.clear();
    for (const QString& sub : *FSourcePathSubDirs) {
        // Two names of one folder (a link beside its target) convert it once.
        if (FVisited->contains(CanonicalDir(SourcePath() + sub)))
            continue;
        TConvertJob child;
        child.FLimitToFormUnits = FLimitToFormUnits;
        child.FRuleFileName = FRuleFileName;
        child.FOnLog = FOnLog;
        child.FSourcePattern = FSourcePattern;
        child.FSourcePath = SourcePath() + sub + u'/';
        child.FTargetPath = TargetPath() + sub + u'/';
        child.FRootCanonical = FRootCanonical;
        child.FVisited = FVisited;
        child.FTargetRootCanonical = FTargetRootCanonical;
        child.FSyncBatch = FSyncBatch;
        child.ConvertFiles(FConvType, true, AChangedFiles);
    }
}

void TConvertJob::ConvertFiles(TConvertionMode AConvType, bool AInRecursion, int& AChangedFiles)
{
    FConvType = AConvType;
    FInRecursion = AInRecursion;
    CheckPaths();
    const QString here = CanonicalDir(SourcePath());
    if (FRootCanonical.isEmpty())
        FRootCanonical = here;
    if (FTargetRootCanonical.isEmpty())
        FTargetRootCanonical = CanonicalDir(TargetPath());
    FVisited->insert(here);

    if (!FInRecursion)
        Log(QStringLiteral("loading rules from: ") + RuleFileName(), cvlogev_newline);
    FRules->LoadRules(RuleFileName(), FOnLog);
    if (!FInRecursion)
        Log(QString::number(FRules->Count()) + QStringLiteral(" rules loaded"), cvlogev_newline);

    ScanSourceFiles();
    Log(QStringLiteral("scan path: ") + SourcePath() + QStringLiteral(" -> ") + QString::number(FSourcePathFiles->size())
            + QStringLiteral(" source files found"),
        cvlogev_newline);

    FCurrentSourceFile.clear();
    bool newLine = true;
    for (int i = 0; i < FSourcePathFiles->size(); ++i) {
        FCurrentSourceFile = FSourcePathFiles->at(i);
        try {
            ConvertOneFile(i, newLine, AChangedFiles);
        } catch (const zq::Exception& e) {
            Log(QStringLiteral("internal exception occured in File ") + SourcePath() + FCurrentSourceFile
                    + QStringLiteral(" ErrorMsg: ") + QuotedStr(e.message()),
                cvlogev_newline);
            throw;
        }
    }
    ConvertSubDirs(AChangedFiles);
}

void TConvertJob::ConvertOneFile(int AIndex, bool& ANewLine, int& AChangedFiles)
{
    const QString& name = FCurrentSourceFile;
    if (FConvType == cvmode_SinglePath) {
        Log(name + QStringLiteral(" ..."), cvlogev_newline);
    } else {
        if (ANewLine) {
            Log(QString(), cvlogev_newline);
            ANewLine = false;
        }
        Log(QStringLiteral("%1/%2 %3 ...").arg(AIndex + 1).arg(FSourcePathFiles->size()).arg(name),
            cvlogev_rewriteline);
    }

    const QString sourceFile = SourcePath() + name;
    const QByteArray bytes = zq::platform::TextFile::readBytes(sourceFile);
    const FileEncoding encoding = ProbeEncoding(bytes);
    if (encoding == FileEncoding::Utf16BE) {
        Log(QStringLiteral(" NO ANSI or UT8 encoding - File Skipped!!!"), cvlogev_newline);
        Log(QString(), cvlogev_newline);
        return;
    }
    QStringList input = zq::platform::TextFile::splitLines(DecodeText(bytes, encoding));
    FRules->PrepareRules(name);

    QStringList output = input;
    bool wasBinary = false;
    const QString extension = UpperText(name.mid(name.lastIndexOf(u'.')));
    if (extension == u".PAS") {
        ConvertPasLines(input, output);
    } else if (extension == u".DFM") {
        // From the bytes read above, so that the file is read once.
        wasBinary = BinaryFormAsText(bytes, input, name);
        ConvertDFMLines(input, output);
    }

    // The line-end style alone is no change: the lines are compared as read.
    if (output == input && !wasBinary) {
        Log(QStringLiteral(" no change"), cvlogev_appendline);
        return;
    }
    const QString targetFile = TargetPath() + name;
    if (FConvType == cvmode_SinglePath) {
        // Read-only as the attribute means it: no write permission for anyone, whoever runs the job.
        const QFileInfo target(targetFile);
        constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
        if (target.exists() && (target.permissions() & anyWrite) == 0)
            RaiseOrmvaleError(QStringLiteral("cannot write file '%1': the file is read-only").arg(targetFile));
    }
    while (!output.isEmpty() && IsEmptyOrBlank(output.last()))
        output.removeLast();
    QString text;
    for (const QString& line : output) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    SaveReplacing(targetFile, EncodeText(text, encoding), FSyncBatch, FTargetRootCanonical);
    Log(QStringLiteral(" converted"), cvlogev_appendline);
    ANewLine = true;
    ++AChangedFiles;
}
