// Answers the modal dialogs a command opens, in order, so that window tests
// drive the real dialogs without a person.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace ridgewise::shell::testing {

struct ShownMessage {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

class DialogScript : public QObject {
  public:
    DialogScript()
    {
        connect(&timer_, &QTimer::timeout, this, &DialogScript::poll);
        timer_.start(5);
    }

    // The next file dialog picks `path`; an empty path cancels it.
    void choose(const QString& path) { file_answers_.push_back(path); }

    std::vector<ShownMessage> messages;
    int file_dialogs_seen = 0;
    // Runs while a message box is still on screen, just before it is closed.
    std::function<void(QMessageBox&)> before_closing_message;

  private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == handled_) return;
        handled_ = modal;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages.push_back({box->windowTitle(), box->text(), box->icon()});
            if (before_closing_message) before_closing_message(*box);
            box->accept();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            ++file_dialogs_seen;
            const QString path = file_answers_.empty() ? QString() : file_answers_.front();
            if (!file_answers_.empty()) file_answers_.pop_front();
            if (path.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(path);
                static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it
            }
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        }
    }

    QTimer timer_;
    QPointer<QWidget> handled_;
    std::deque<QString> file_answers_;
};

}  // namespace ridgewise::shell::testing
