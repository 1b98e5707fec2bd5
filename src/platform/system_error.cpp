/*
 * Turns error codes into message text; ErrorCodeAndText puts the number before SystemErrorText's
 * quoted result.
 */
#include "platform/system_error.h"

#include <cstring>
#include <netdb.h>

QString SystemErrorText(int errorCode)
{
    QString text;
    if (errorCode < 0) {
        text = QString::fromLocal8Bit(gai_strerror(errorCode));
    } else {
        char buffer[512];
        // GNU strerror_r may leave buffer untouched, so the returned pointer is what counts.
        text = QString::fromLocal8Bit(strerror_r(errorCode, buffer, sizeof buffer));
    }
    text.truncate(256);
    qsizetype end = text.size();
    // Trimming follows the cut, so a blank left at the 256th character goes too.
    while (end > 0 && (text[end - 1].unicode() <= 32 || text[end - 1] == QLatin1Char('.')))
        --end;
    text.truncate(end);
    return text;
}

QString ErrorCodeAndText(int errorCode)
{
    return QLatin1Char('(') + QString::number(errorCode) + QStringLiteral(")  \"") + SystemErrorText(errorCode) +
           QLatin1Char('"');
}
