#pragma once
// The pictograms of the tabs and command faces: line drawings in one pen, scaled to a square box.
#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace skinart {

// Every pictogram name the table may give (icon=<name>).
const QStringList& PictogramNames();

// Draws the named pictogram into the square `box` in `ink`; `soft` fills the shapes that have an inside.
// Returns false for an unknown name.
bool DrawPictogram(QPainter& p, const QString& name, const QRectF& box, const QColor& ink, const QColor& soft);

}  // namespace skinart
