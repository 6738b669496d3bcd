#include "app/core/uiservices.h"

#include "app/core/filedialogcolumns.h"
#include "app/core/waits.h"
#include "app/core/wholetitlemessagebox.h"
#include "app/core/windowutils.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>
#include <deque>

namespace {

struct ScriptState {
    UiScript script;
    std::deque<UiAnswer> queue;
    std::vector<UiRequest> record;
};

ScriptState& state() {
    static ScriptState s;
    return s;
}

// A platform without a display (offscreen, minimal) can never be answered by
// a person: boxes there take their default answer instead of blocking.
bool headless() {
    const QString name = QGuiApplication::platformName();
    return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

// Answers a request by script or queue when the test hook is active; false
// when the real window is to be shown.
bool scripted(const UiRequest& request, UiAnswer& answer) {
    ScriptState& s = state();
    if (!s.script && s.queue.empty() && !headless()) return false;
    s.record.push_back(request);
    if (!s.queue.empty()) {
        answer = s.queue.front();
        s.queue.pop_front();
    } else if (s.script) {
        answer = s.script(request);
    } else {
        answer = UiAnswer{};
        answer.cancelled = request.kind != UiKind::MessageBox;
    }
    return true;
}

QWidget* ownerWindow(QWidget* preferred = nullptr) {
    if (preferred) return preferred;
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

struct ButtonSet {
    QList<int> results;
};

ButtonSet buttonsOf(int style) {
    switch (style & 7) {
    case vbOKCancel:
        return {{vbOK, vbCancel}};
    case vbAbortRetryIgnore:
        return {{vbAbort, vbRetry, vbIgnore}};
    case vbYesNoCancel:
        return {{vbYes, vbNo, vbCancel}};
    case vbYesNo:
        return {{vbYes, vbNo}};
    case vbRetryCancel:
        return {{vbRetry, vbCancel}};
    default:
        return {{vbOK}};
    }
}

int defaultResult(int style) {
    const ButtonSet set = buttonsOf(style);
    const int index = (style & vbDefaultButton3) ? 2 : (style & vbDefaultButton2) ? 1 : 0;
    return set.results.value(index, set.results.first());
}

// The answer of Esc or the close button: Cancel where the box has one, else
// No, else OK (Abort/Retry/Ignore has none of them: Ignore is the least
// harmful choice there, since Abort or Retry would act on a key the user
// pressed only to close the box).
int escapeResult(int style) {
    const ButtonSet set = buttonsOf(style);
    for (int r : {int(vbCancel), int(vbNo), int(vbOK), int(vbIgnore)})
        if (set.results.contains(r)) return r;
    return set.results.first();
}

QMessageBox::StandardButton standardButton(int result) {
    switch (result) {
    case vbOK:
        return QMessageBox::Ok;
    case vbCancel:
        return QMessageBox::Cancel;
    case vbAbort:
        return QMessageBox::Abort;
    case vbRetry:
        return QMessageBox::Retry;
    case vbIgnore:
        return QMessageBox::Ignore;
    case vbYes:
        return QMessageBox::Yes;
    default:
        return QMessageBox::No;
    }
}

QString nameFilter(const QPair<QString, QString>& filter) {
    // Callers write "every file" as "*.*"; here a file name need not hold a
    // dot, so that pattern becomes "*".
    QString patterns = filter.second;
    patterns.replace(QLatin1String("*.*"), QLatin1String("*"));
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    QString description = filter.first;
    const qsizetype paren = description.lastIndexOf(QLatin1Char('('));
    if (paren > 0) description = description.left(paren).trimmed();
    return description + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

FileDialogResult resultFromPaths(const QStringList& paths, int filterIndex) {
    FileDialogResult result;
    if (paths.isEmpty()) return result;
    result.cancelled = false;
    result.folder = QFileInfo(paths.first()).absolutePath();
    for (const QString& path : paths)
        result.fileNames << QFileInfo(path).fileName();
    result.filterIndex = filterIndex;
    return result;
}

FileDialogResult runFileDialog(const FileDialogRequest& request, bool save) {
    UiRequest req;
    req.kind = save ? UiKind::SaveDialog : UiKind::OpenDialog;
    req.title = request.title;
    req.dialog = request;
    UiAnswer answer;
    if (scripted(req, answer)) {
        if (answer.cancelled) return {};
        return resultFromPaths(answer.paths,
                               answer.filterIndex > 0 ? answer.filterIndex : request.filterIndex);
    }

    QFileDialog dialog(ownerWindow(request.owner), request.title);
    QStringList filters;
    for (const auto& f : request.filters)
        filters << nameFilter(f);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.value(request.filterIndex - 1, filters.first()));
    }
    if (!request.initialFolder.isEmpty()) dialog.setDirectory(request.initialFolder);
    if (!request.proposedName.isEmpty()) dialog.selectFile(request.proposedName);
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!request.confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (request.place) PlaceWhenShown(&dialog, request.place);
    FitFileDialogColumns(dialog);
    if (dialog.exec() != QDialog::Accepted) return {};
    const int index = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return resultFromPaths(dialog.selectedFiles(), index > 0 ? index : request.filterIndex);
}

// Places its window once, as it is first shown: before the toolkit would
// centre it on its parent, and before it is mapped.
class PlaceOnShow : public QObject {
public:
    PlaceOnShow(QWidget* window, std::function<QPoint(const QRect&, const QSize&)> place)
        : QObject(window), m_place(std::move(place)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched == parent()) {
            auto* window = static_cast<QWidget*>(watched);
            window->removeEventFilter(this);
            const QScreen* screen = window->screen();
            const QSize size = window->frameGeometry().size().expandedTo(window->size());
            window->move(m_place(screen ? screen->geometry() : QRect(), size));
            deleteLater();
        }
        return false;
    }

private:
    std::function<QPoint(const QRect&, const QSize&)> m_place;
};

} // namespace

void PlaceWhenShown(QWidget* window, std::function<QPoint(const QRect&, const QSize&)> place) {
    new PlaceOnShow(window, std::move(place));
}

QString FileDialogResult::firstPath() const {
    if (cancelled || fileNames.isEmpty()) return {};
    return folder + QLatin1Char('/') + fileNames.first();
}

QSize WholeTitleMessageBox::fittedSize() {
    // As the toolkit fits a box once it shows: the text on one line while
    // the box stays within a soft limit, wrapped beyond it, and no wider than
    // a hard limit; then as wide as the title needs, and as high as the
    // wrapped text needs at that width.
    ensurePolished();
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QLayout* grid = layout();
    if (!label || !grid) return sizeHint();
    const QScreen* shownOn = screen();
    const int screenWidth = shownOn ? shownOn->availableGeometry().width() : 1024;
    const int hardLimit = screenWidth <= 1024 ? screenWidth : qMin(screenWidth - 480, 1000);
    const int softLimit = qMin(screenWidth / 2, 500);
    const auto leastWidth = [grid] {
        grid->invalidate();
        grid->activate();
        return grid->totalMinimumSize().width();
    };
    label->setWordWrap(false);
    int width = leastWidth();
    if (width > softLimit) {
        label->setWordWrap(true);
        width = qMin(qMax(softLimit, leastWidth()), hardLimit);
    }
    const QFontMetrics toolkitTitle(QApplication::font("QMdiSubWindowTitleBar"));
    width = std::max({width, qMin(toolkitTitle.horizontalAdvance(windowTitle()) + 50, hardLimit),
                      modForms::WholeTitleWidth(this)});
    return {width, grid->hasHeightForWidth() ? grid->totalHeightForWidth(width) : grid->totalMinimumSize().height()};
}

void WholeTitleMessageBox::setVisible(bool visible) {
    // Fitted before its window is made, the box never has a size narrower
    // than its text that the window system could report back late: made at
    // a small first size and fitted only as it showed, a box on a loaded
    // machine got that first size back after it was fitted, and kept it.
    if (visible && !isVisible()) {
        m_least = fittedSize();
        setMinimumSize(m_least);
        resize(m_least);
    }
    QMessageBox::setVisible(visible);
}

bool WholeTitleMessageBox::event(QEvent* event) {
    // Showing the box fits it to its texts alone and centres it on its
    // owner; every layout request fits it again in place, and leaves its
    // size alone where the limits it sets are the ones the box has. A box
    // narrower than its least (the title's width) gets its least back about
    // the same centre.
    const bool showing = event->type() == QEvent::Show;
    if (!showing && event->type() != QEvent::LayoutRequest) return QMessageBox::event(event);
    int centre = x() + width() / 2;
    const bool result = QMessageBox::event(event);
    if (showing) centre = x() + width() / 2;
    if (width() < m_least.width() || height() < m_least.height()) {
        setMinimumSize(minimumSize().expandedTo(m_least));
        setMaximumSize(maximumSize().expandedTo(m_least));
        resize(size().expandedTo(m_least));
        move(centre - width() / 2, y());
    }
    return result;
}

void WholeTitleMessageBox::setProgramText(const QString& text) {
    // Every line shows, wrapped where it is wider than the box may grow; a
    // line of one long word (a path) breaks at its slashes, or anywhere.
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    setTextFormat(Qt::PlainText);
    setText(shown);
}

int MsgBox(const QString& text, int style, const QString& title) {
    UiRequest req;
    req.kind = UiKind::MessageBox;
    req.text = text;
    req.title = title;
    req.style = style;
    UiAnswer answer;
    if (scripted(req, answer)) {
        if (answer.cancelled) return escapeResult(style);
        return answer.button != 0 ? answer.button : defaultResult(style);
    }
    // A wait that outlived the user's quit shows no box.
    if (ProgramEnding()) return escapeResult(style);

    WholeTitleMessageBox box(ownerWindow());
    box.setWindowTitle(title);
    box.setProgramText(text);
    switch (style & 0x70) {
    case vbCritical:
        box.setIcon(QMessageBox::Critical);
        break;
    case vbQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case vbExclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case vbInformation:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    const ButtonSet set = buttonsOf(style);
    for (int r : set.results)
        box.addButton(standardButton(r));
    box.setDefaultButton(standardButton(defaultResult(style)));
    box.setEscapeButton(box.button(standardButton(escapeResult(style))));
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    if (!clicked) return escapeResult(style);
    const auto pressed = box.standardButton(clicked);
    for (int r : set.results)
        if (standardButton(r) == pressed) return r;
    return escapeResult(style);
}

QString InputBox(const QString& prompt, const QString& title, const QString& defaultText) {
    UiRequest req;
    req.kind = UiKind::InputBox;
    req.text = prompt;
    req.title = title;
    req.defaultText = defaultText;
    UiAnswer answer;
    if (scripted(req, answer)) return answer.cancelled ? QString() : answer.text;
    bool ok = false;
    const QString text = QInputDialog::getText(
        ownerWindow(), title, QString(prompt).replace(QLatin1String("\r\n"), QLatin1String("\n")),
        QLineEdit::Normal, defaultText, &ok);
    return ok ? text : QString();
}

FileDialogResult OpenFileDialog(const FileDialogRequest& request) {
    return runFileDialog(request, false);
}

FileDialogResult SaveFileDialog(const FileDialogRequest& request) {
    return runFileDialog(request, true);
}

void setUiScript(UiScript script) {
    state().script = std::move(script);
}

void queueUiAnswer(const UiAnswer& answer) {
    state().queue.push_back(answer);
}

void clearUiScript() {
    state().script = nullptr;
    state().queue.clear();
}

const std::vector<UiRequest>& uiRecord() {
    return state().record;
}

void clearUiRecord() {
    state().record.clear();
}
