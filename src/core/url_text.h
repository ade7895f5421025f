#pragma once
// Server addresses as logs and status panels may show them.
#include <QString>

// The text with every password in it starred out: "scheme://user:****@host" for a URL, and
// "password=****" for a key=value connection string. Other text comes back unchanged.
QString StarPassword(QString text);
