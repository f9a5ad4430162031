#pragma once
// Shared helpers of the skin tests.
#include <QImage>
#include <QWidget>

#include <string>

namespace skintest {

// Saves a picture of the widget (or image) as <build>/screenshots/<name>.png.
void Screenshot(QWidget* w, const std::string& name);
void Screenshot(const QImage& img, const std::string& name);

// A Format_RGB32 image of w x h filled with `rgb` (0xRRGGBB).
QImage Image(int w, int h, unsigned rgb);

}  // namespace skintest
