/*
 * Declares the program's About dialog, built entirely in its constructor.
 */
#pragma once

#include <QDialog>

namespace ridgewise::shell {

class CAboutBox : public QDialog {
    Q_OBJECT
  public:
    explicit CAboutBox(QWidget* parent = nullptr);
};

}  // namespace ridgewise::shell
