#pragma once
// Server addresses as logs and status panels may show them.
#include <QString>

// The text with every password in it starred out: "scheme://user:****@host" and "?password=****"
// in a URL, "password=****" in a key=value connection string. Other text comes back unchanged.
// Meant for a URL that parses; a refused one goes through StarredRefusedUrl.
QString StarPassword(QString text);

// A URL that may be malformed, with everything that could be its password starred out: from the
// first ":" after "://" to the last "@" ("mqtt://u:p@ss@host" and "mqtt://u:sec ret@host" both
// show as "mqtt://u:****@host"), and the value of every query key or keyword that is "password"
// once percent-decoded. It may star more than the password; never less.
QString StarredRefusedUrl(const QString& url);

// `message` (a parser's or library's text about `url`, which it refused or could not use) without
// the URL's password: every text of the URL that could be the password, as written and decoded,
// is starred, and so is every quoted token ("..." or '...') of the message that is part of it,
// holds it, or is written in the URL where the password could be.
QString WithoutUrlSecrets(QString message, const QString& url);

// True when the part of a URL after "://" (up to a "?") holds an "@" with another "@" or a "/"
// before it: readers differ on where such a user name or password ends (libpq takes the rest of
// the password for the host, port or database; Qt for a path), and would show part of it.
bool AmbiguousUserInfo(const QString& url);
