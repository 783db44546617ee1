/*
 * Keeps the document's title and path, decides where Save writes, and keeps up to four recent
 * paths in QSettings. A new document and a command-line path both set needs_save_as_, so the next
 * Save always goes through the prompt. A successful Save clears the flag, and later Saves write
 * straight to the stored path. set_path is the one place where path, title and the recent list
 * change together and title_changed is emitted.
 */
#include "shell/ridgewise_doc.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

#include "shell/resources.h"

namespace ridgewise::shell {

namespace {

// Number of recent-file slots; the keys run File1 to File4 under the Recent File List group.
constexpr int kRecentFileCount = 4;

QString default_save_as(QWidget* parent)
{
    return QFileDialog::getSaveFileName(parent, QObject::tr("Save As"), QString(), QString(), nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

}  // namespace

CRidgewiseDoc::CRidgewiseDoc(QObject* parent)
    : QObject(parent), title_(kUntitled), save_as_prompt_(default_save_as)
{
}

bool CRidgewiseDoc::on_new_document()
{
    path_.clear();
    needs_save_as_ = true;
    title_ = kUntitled;
    emit title_changed(title_);
    return true;
}

void CRidgewiseDoc::open_from_command_line(const QString& path)
{
    set_path(path);
    needs_save_as_ = true;
}

bool CRidgewiseDoc::save(QWidget* parent)
{
    QString target = path_;
    if (needs_save_as_) {
        // An empty answer from the prompt counts as a cancel, and nothing is written or changed.
        target = save_as_prompt_(parent);
        if (target.isEmpty()) return false;
    }
    // The document stores nothing, so the file written is empty.
    QFile file(target);
    // Truncate creates the file or empties an existing one; if opening fails, the path and the
    // flag stay as they were.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.close();
    set_path(target);
    needs_save_as_ = false;
    return true;
}

QStringList CRidgewiseDoc::recent_files()
{
    QSettings settings;
    QStringList files;
    for (int i = 1; i <= kRecentFileCount; ++i) {
        const QString value = settings.value(QString("Recent File List/File%1").arg(i)).toString();
        if (!value.isEmpty()) files << value;
    }
    return files;
}

void CRidgewiseDoc::set_path(const QString& path)
{
    path_ = QFileInfo(path).absoluteFilePath();
    title_ = QFileInfo(path).fileName();
    add_recent_file(path_);
    emit title_changed(title_);
}

void CRidgewiseDoc::add_recent_file(const QString& path)
{
    QStringList files = recent_files();
    // Removing first keeps each path in the list once and moves it to the front: [a, b, c, d] with
    // c added becomes [c, a, b, d].
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > kRecentFileCount) files.removeLast();
    QSettings settings;
    // Slots past the list's length are removed, so entries left from a longer list do not come
    // back.
    for (int i = 1; i <= kRecentFileCount; ++i) {
        const QString key = QString("Recent File List/File%1").arg(i);
        if (i <= files.size())
            settings.setValue(key, files[i - 1]);
        else
            settings.remove(key);
    }
}

}  // namespace ridgewise::shell
