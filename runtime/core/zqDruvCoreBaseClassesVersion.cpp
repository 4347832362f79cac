// Version records of modules.
#include "zqDruvCoreBaseClasses.h"

#include "version/zqVersionRecord.h"

bool DruvGetVersionInfo(const QString& fileName, QString& description, QString& versionText, QString& versionNumber,
                        QString& copyright, QString& comments)
{
    description.clear();
    versionText.clear();
    versionNumber.clear();
    copyright.clear();
    comments.clear();

    // Without a name: the module that holds this code (the library, or a program built with it).
    const auto record = fileName.isEmpty()
                            ? zq::platform::readVersionRecordOfAddress(reinterpret_cast<const void*>(&DruvGetVersionInfo))
                            : zq::platform::readVersionRecord(fileName);
    if (!record)
        return false;

    // When bit 0x2 of the record's flags is set, the number text gets " Beta" appended; otherwise
    // the suffix is empty.
    const QString suffix = (record->flags & 0x2) ? QStringLiteral(" Beta") : QString();
    description = record->stringValue(u"FileDescription").value_or(QString());
    if (const auto fileVersion = record->stringValue(u"FileVersion")) {
        versionText = *fileVersion;
        versionNumber = QStringLiteral("%1.%2.%3.%4%5")
                            .arg(record->fileVersion[0])
                            .arg(record->fileVersion[1])
                            .arg(record->fileVersion[2])
                            .arg(record->fileVersion[3])
                            .arg(suffix);
    }
    copyright = record->stringValue(u"LegalCopyright").value_or(QString());
    comments = record->stringValue(u"Comments").value_or(QString());
    return true;
}

// The success flag is ignored: an unreadable record or one without a FileVersion string yields an
// empty text, because DruvGetVersionInfo clears its outputs first.
QString DruvGetVersionName(const QString& fileName)
{
    QString description, versionText, versionNumber, copyright, comments;
    DruvGetVersionInfo(fileName, description, versionText, versionNumber, copyright, comments);
    return versionNumber;
}
