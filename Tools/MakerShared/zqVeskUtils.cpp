/*
 * Converts file-style wildcards to SQL LIKE ones and tests a text for either kind. OK/Cancel
 * confirmations go through one process-wide hook held in a function-local static.
 * SetOkCancelBoxHook replaces that hook. When it is empty, ShowOkCancelBox writes to standard
 * error and answers Cancel.
 */
#include "zqVeskUtils.h"

#include <cstdio>
#include <utility>

namespace {
TOkCancelBoxHookZQ& OkCancelBoxHook()
{
    static TOkCancelBoxHookZQ hook;
    return hook;
}
} // namespace

QString FileToSqlWildcards(const QString& text)
{
    QString result = text;
    result.replace(u'?', u'_').replace(u'*', u'%');
    return result;
}

bool HasSqlWildcards(const QString& text)
{
    return text.contains(u'_') || text.contains(u'%');
}

bool HasFileWildcards(const QString& text)
{
    return text.contains(u'?') || text.contains(u'*');
}

void SetOkCancelBoxHook(TOkCancelBoxHookZQ hook)
{
    OkCancelBoxHook() = std::move(hook);
}

TOkCancelResultZQ ShowOkCancelBox(const QString& message)
{
    if (const TOkCancelBoxHookZQ& hook = OkCancelBoxHook())
        return hook(message);
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    return TOkCancelResultZQ::Cancel;
}
