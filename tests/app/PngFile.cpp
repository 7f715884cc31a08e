/*
 * Copies the pixels of a screen image row by row into a 32-bit QImage and has Qt write it as PNG.
 */
#include "app/PngFile.h"

#include <QImage>
#include <QString>

namespace zol::test {

bool SavePng(const XScreenImage& image, const std::filesystem::path& file) {
  if (image.width <= 0 || image.height <= 0) return false;
  QImage png(image.width, image.height, QImage::Format_RGB32);
  const auto width = static_cast<std::size_t>(image.width);
  for (int row = 0; row < image.height; ++row) {
    auto* line = reinterpret_cast<QRgb*>(png.scanLine(row));
    // Source rows follow each other without padding: with width 10, row 2, column 3 is pixel 23.
    for (std::size_t column = 0; column < width; ++column)
      line[column] = 0xff000000U | image.pixels[static_cast<std::size_t>(row) * width + column];
  }
  return png.save(QString::fromStdString(file.string()), "PNG");
}

} // namespace zol::test
