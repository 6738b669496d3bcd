/*
 * Builds the Web menu's entries once, as a static list of separators, headings and links. Each
 * entry has a menu name and a caption, and links also have a URL. webLink looks up a link's URL by
 * its menu name. Only the first link takes its caption and page from makerweb and carries a
 * shortcut; the other entries have none.
 */
#include "app/mainwindow/weblinks.h"

#include "app/core/shellutils.h"

namespace {

WebMenuEntry sep() {
    // A separator has an empty name, caption, shortcut and URL.
    return {WebMenuEntry::Separator, {}, {}, {}, {}};
}
// Headings carry a name and caption but no URL, and webLink skips them by their kind.
WebMenuEntry heading(const char* name, const char* caption) {
    return {WebMenuEntry::Heading, QString::fromLatin1(name), QString::fromLatin1(caption), {}, {}};
}
// This overload takes a caption already built; the char overload below converts Latin-1 text and
// forwards to it.
WebMenuEntry link(const char* name, const QString& caption, const char* url) {
    return {WebMenuEntry::Link, QString::fromLatin1(name), caption, {}, QUrl(QString::fromLatin1(url))};
}
WebMenuEntry link(const char* name, const char* caption, const char* url) {
    return link(name, QString::fromLatin1(caption), url);
}

// The entries come out in menu order, and each heading stands between two separators.
std::vector<WebMenuEntry> build() {
    // Fields in order: kind, name, caption, shortcut, URL.
    WebMenuEntry linuxLinks{WebMenuEntry::Link, QStringLiteral("mnuLinuxLinks"),
                            QStringLiteral("Linux Links @ ") + makerweb::domain(), QStringLiteral("Ctrl+P"),
                            makerweb::page(QStringLiteral("linuxlinks.html"))};
    // Sites that closed down point to the project that took over their job.
    return {
        sep(),
        heading("WebSupportHL0", "Linux Favourites"),
        sep(),
        linuxLinks,
        sep(),
        heading("mnuWebSupportHL1", "Support Resources"),
        sep(),
        link("mnuNovellSupport", "Novell Support", "https://www.suse.com/support/"),
        link("mnuOpenSUSESupport", "openSUSE Support", "https://en.opensuse.org/Portal:Support"),
        link("mnuRedHatSupport", "Red Hat Support", "https://access.redhat.com/support"),
        link("mnuFedoraSupport", "fedora Support", "https://fedoraproject.org/en/get-help"),
        link("mnuUbuntuSupport", "ubuntu Support", "https://ubuntu.com/support"),
        link("mnuDebianSupport", "debian Support", "https://www.debian.org/support"),
        link("mnuMandrivaSupport", "Mandriva Support", "https://forum.openmandriva.org/"),
        sep(),
        heading("mnuWebSupportHL2", "Downloads"),
        sep(),
        link("mnuNoMachine", "NoMachine NX Server", "https://www.nomachine.com/"),
        link("mnuWebminWebsite", "www.webmin.com", "https://webmin.com/"),
        link("mnuFreshmeat", "freshmeat.net      ", "https://freshcode.club/"),
        link("mnuRPMSeek", "www.rpmseek.com", "https://pkgs.org/"),
        link("mnuPackman", "packman", "https://packman.links2linux.de/"),
        link("mnuGnomeLook", "www.gnome-look.org", "https://www.gnome-look.org/"),
        link("mnuGnomeFiles", "www.gnomefiles.org - GTK+ Software Repository", "https://apps.gnome.org/"),
        link("mnuKDELook", "www.kde-look.org", "https://store.kde.org/"),
        link("mnuKDEApps", "www.kde-apps.org", "https://apps.kde.org/"),
        sep(),
        heading("mnuWebSupportHL3", "Documentation"),
        sep(),
        link("mnuSUSEDocumentation", "SUSE Documentation     ", "https://documentation.suse.com/"),
        link("mnuRedHatDocumentation", "Red Hat Documentation", "https://docs.redhat.com/"),
        link("mnuGnomeDocumentation", "Gnome Documentation", "https://help.gnome.org/index.html.en"),
        link("mnuKDEDocumentation", "KDE Documentation", "https://docs.kde.org/"),
        sep(),
        heading("mnuWebSupportHL5", "Linux Distributions"),
        sep(),
        link("mnuSLES", "SUSE Linux Enterprise Server", "https://www.suse.com/products/server/"),
        link("mnuOpenSUSE", "openSUSE", "https://www.opensuse.org/"),
        link("mnuRHEL", "Red Hat Enterprise Linux",
             "https://www.redhat.com/en/technologies/linux-platforms/enterprise-linux"),
        link("mnuFedora", "fedora", "https://fedoraproject.org/"),
        link("mnuUbuntu", "ubuntu", "https://ubuntu.com/"),
        link("mnuDebian", "debian", "https://www.debian.org/"),
        link("mnuMandriva", "Mandriva", "https://www.openmandriva.org/"),
    };
}

} // namespace

const std::vector<WebMenuEntry>& webMenuEntries() {
    // Built on the first call; later calls return the same vector, so references to it stay valid.
    static const std::vector<WebMenuEntry> entries = build();
    return entries;
}

QUrl webLink(const QString& name) {
    for (const WebMenuEntry& entry : webMenuEntries())
        if (entry.kind == WebMenuEntry::Link && entry.name == name) return entry.url;
    return {};
}
