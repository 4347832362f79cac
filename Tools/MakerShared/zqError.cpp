/*
 * Raises errors by throwing EOrmvaleError carrying the given message text.
 */
#include "zqError.h"

void RaiseOrmvaleError(const QString& message)
{
    throw EOrmvaleError(message);
}
