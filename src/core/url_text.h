#pragma once
// Server addresses as logs and status panels may show them.
#include <QString>

// The text with every password in it starred out: "scheme://user:****@host" and "?password=****"
// in a URL, "password=****" in a key=value connection string. Other text comes back unchanged.
QString StarPassword(QString text);
