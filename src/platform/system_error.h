// The system's words for a failed call, as the program's messages quote them.
#pragma once

#include <QString>

// The system's text for an errno value (a negative value: a getaddrinfo code),
// cut to 256 characters, trailing blanks, control characters and full stops removed.
QString SystemErrorText(int errorCode);
// The code and its text as a message's second line shows them: (13)  "Permission denied".
QString ErrorCodeAndText(int errorCode);
