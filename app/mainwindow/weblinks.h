#pragma once
// The entries of the "&Web-Support" menu, top to bottom: separators, disabled
// group headings and links. Links of the maker hang off the maker's base URL;
// the others are fixed public pages.
#include <QString>
#include <QUrl>
#include <vector>

struct WebMenuEntry {
    enum Kind { Separator, Heading, Link };
    Kind kind;
    QString name;     // the entry's name ("mnuDebian")
    QString caption;  // as shown
    QString shortcut; // key sequence text, may be empty
    QUrl url;         // links only
};

// The whole menu, built once (the maker's domain comes from the settings).
const std::vector<WebMenuEntry>& webMenuEntries();
// The link of a named entry; an empty URL when there is none.
QUrl webLink(const QString& name);
