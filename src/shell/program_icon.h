#pragma once

#include <QIcon>
#include <QPixmap>

namespace ridgewise::shell {

// The program's icon, drawn rather than shipped: a stylised whorl of ridges.
QPixmap program_icon_pixmap(int size);
QIcon program_icon();

}  // namespace ridgewise::shell
