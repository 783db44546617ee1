#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace ridgewise::shell {

// The document holds no data: it only carries the title, the path, the Save
// behaviour and the recent-file list of the profile.
class CRidgewiseDoc : public QObject {
    Q_OBJECT
  public:
    // Asks for a path to save under; empty means cancelled. The default shows
    // the Save As dialog, which confirms before overwriting.
    using SaveAsPrompt = std::function<QString(QWidget* parent)>;

    explicit CRidgewiseDoc(QObject* parent = nullptr);

    QString title() const { return title_; }
    QString path() const { return path_; }

    // File New: an untitled document.
    bool on_new_document();
    // A file named on the command line: its name becomes the title; nothing is read.
    void open_from_command_line(const QString& path);
    // Ctrl+S. Returns false when cancelled or when the file cannot be written.
    bool save(QWidget* parent);

    void set_save_as_prompt(SaveAsPrompt prompt) { save_as_prompt_ = std::move(prompt); }
    static QStringList recent_files();

  signals:
    void title_changed(const QString& title);

  private:
    void set_path(const QString& path);
    static void add_recent_file(const QString& path);

    QString title_;
    QString path_;
    // A path that came from the command line names the user's own file, so
    // Save must ask first instead of emptying it.
    bool needs_save_as_ = true;
    SaveAsPrompt save_as_prompt_;
};

}  // namespace ridgewise::shell
