/*
 * Builds the modal About dialog: the program icon, the about text and an OK button that accepts
 * the dialog, laid out in one grid row.
 */
#include "shell/about_box.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "shell/program_icon.h"
#include "shell/resources.h"

namespace ridgewise::shell {

CAboutBox::CAboutBox(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(kAboutCaption);
    setModal(true);

    // Every child is parented to the dialog, which deletes them with it.
    auto* icon = new QLabel(this);
    icon->setObjectName("aboutIcon");
    icon->setPixmap(program_icon_pixmap(32));
    auto* text = new QLabel(kAboutText, this);
    text->setObjectName("aboutText");
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(text, 0, 1, Qt::AlignTop);
    layout->addWidget(ok, 0, 2, Qt::AlignTop);
    layout->setColumnStretch(1, 1);
    layout->setHorizontalSpacing(16);
    // The layout's preferred size, but never smaller than 352 by 125.
    setFixedSize(sizeHint().expandedTo(QSize(352, 125)));
}

}  // namespace ridgewise::shell
