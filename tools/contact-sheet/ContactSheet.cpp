// contact-sheet: many screenshots in one picture, a row per screen and a column per screen
// shape, each shot scaled to the row's height with its name above the rows and columns.
//
//   contact-sheet OUT.png MANIFEST.txt [--height 360] [--font content/fonts/Comfortaa-Bold.ttf]
//
// MANIFEST: a line per row, tab-separated: the row's name, then one PNG per column ("-" for
// none). The first line names the columns the same way, after a first field that is ignored.
// A shot that is missing or unreadable leaves its cell grey with a cross.
#include <stb_image.h>
#include <stb_image_write.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Lays out many PNG screenshots as a grid in one picture. main splits the manifest into rows of
// fields and loads the shots they name, keeping them all in memory, because the sheet's size is
// known only once each column's widest shot is. It then fills the Canvas with the background and
// draws names, shots and grey cells over it. Trouble with the font or a single shot is reported
// and the sheet still comes out; an unusable manifest or a failed write ends the run.
struct Canvas {
  int w = 0, h = 0;
  std::vector<unsigned char> px;  // RGB
  void Fill(int x0, int y0, int x1, int y1, const unsigned char c[3]) {
    for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) std::memcpy(&px[(size_t(y) * w + x) * 3], c, 3);
  }
};

struct Font {
  // info points into these bytes, so they must be filled before stbtt_InitFont and left alone
  // afterwards.
  std::vector<unsigned char> file;
  stbtt_fontinfo info{};
  bool ok = false;
  // Draws a line of ASCII text with its top-left at (x, y), `size` pixels tall.
  void Draw(Canvas& c, int x, int y, const std::string& text, float size, const unsigned char ink[3]) const {
    if (!ok) return;
    const float scale = stbtt_ScaleForPixelHeight(&info, size);
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    const int baseline = y + int(float(ascent) * scale);
    float pen = float(x);
    for (size_t i = 0; i < text.size(); ++i) {
      const int cp = static_cast<unsigned char>(text[i]);
      int adv, lsb, x0, y0, x1, y1;
      stbtt_GetCodepointHMetrics(&info, cp, &adv, &lsb);
      stbtt_GetCodepointBitmapBox(&info, cp, scale, scale, &x0, &y0, &x1, &y1);
      const int gw = x1 - x0, gh = y1 - y0;
      if (gw > 0 && gh > 0) {
        std::vector<unsigned char> glyph(size_t(gw) * gh);
        stbtt_MakeCodepointBitmap(&info, glyph.data(), gw, gh, gw, scale, scale, cp);
        for (int gy = 0; gy < gh; ++gy)
          for (int gx = 0; gx < gw; ++gx) {
            const int px = int(pen) + x0 + gx, py = baseline + y0 + gy;
            // Names can be longer than their place, so pixels off the canvas are dropped here; the
            // write below has no other check.
            if (px < 0 || py < 0 || px >= c.w || py >= c.h) continue;
            const float a = float(glyph[size_t(gy) * gw + gx]) / 255.0f;
            unsigned char* d = &c.px[(size_t(py) * c.w + px) * 3];
            for (int k = 0; k < 3; ++k)
              d[k] = static_cast<unsigned char>(float(d[k]) * (1 - a) + float(ink[k]) * a);
          }
      }
      pen += float(adv) * scale;
      if (i + 1 < text.size()) pen += float(stbtt_GetCodepointKernAdvance(&info, cp, text[i + 1])) * scale;
    }
  }
};

struct Shot {
  int w = 0, h = 0;
  std::vector<unsigned char> px;  // RGB
};

bool Load(const std::string& path, Shot& s) {
  int n = 0;
  // Asking for 3 channels makes stb_image convert grey or RGBA files to RGB, which the pixel
  // arithmetic elsewhere relies on; n receives the file's own channel count.
  unsigned char* data = stbi_load(path.c_str(), &s.w, &s.h, &n, 3);
  if (!data) return false;
  s.px.assign(data, data + size_t(s.w) * s.h * 3);
  stbi_image_free(data);
  return true;
}

// Box-filtered down (or nearest up) into a cell of the canvas.
void Blit(Canvas& c, const Shot& s, int x0, int y0, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Averages the source columns that one target column covers: from 1000 pixels down to 300, x
      // = 1 takes columns 3 to 5. Enlarging 100 to 200, x = 0 would get the empty range from 0 to
      // 0; max makes it one column, so n below is never zero.
      const int sx0 = x * s.w / w, sx1 = std::max(sx0 + 1, (x + 1) * s.w / w);
      const int sy0 = y * s.h / h, sy1 = std::max(sy0 + 1, (y + 1) * s.h / h);
      unsigned sum[3] = {0, 0, 0}, n = 0;
      for (int sy = sy0; sy < sy1; ++sy)
        for (int sx = sx0; sx < sx1; ++sx, ++n)
          for (int k = 0; k < 3; ++k) sum[k] += s.px[(size_t(sy) * s.w + sx) * 3 + k];
      unsigned char* d = &c.px[(size_t(y0 + y) * c.w + x0 + x) * 3];
      for (int k = 0; k < 3; ++k) d[k] = static_cast<unsigned char>(sum[k] / n);
    }
}

// Empty fields between tabs are kept, so columns stay in place, but a tab at the very end adds
// none. A non-empty line gives at least one field, which main needs for the row's name.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: contact-sheet OUT.png MANIFEST.txt [--height 360] [--font FONT.ttf]\n");
    return 2;
  }
  const std::string out = argv[1];
  int rowH = 360;
  std::string fontPath = "content/fonts/Comfortaa-Bold.ttf";
  // Options come in pairs; an unknown pair or a last word without a value is ignored.
  for (int i = 3; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--height")) rowH = std::max(60, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--font")) fontPath = argv[i + 1];
  }
  std::ifstream manifest(argv[2]);
  if (!manifest) {
    std::fprintf(stderr, "contact-sheet: cannot read %s\n", argv[2]);
    return 1;
  }
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(manifest, line);)
    if (!line.empty()) rows.push_back(Fields(line));
  if (rows.size() < 2) {
    std::fprintf(stderr, "contact-sheet: %s has no rows under its header\n", argv[2]);
    return 1;
  }
  Font font;
  {
    std::ifstream f(fontPath, std::ios::binary);
    font.file.assign(std::istreambuf_iterator<char>(f), {});
    font.ok = !font.file.empty() && stbtt_InitFont(&font.info, font.file.data(), 0);
    if (!font.ok)
      std::fprintf(stderr, "contact-sheet: no font at %s; the sheet has no names\n", fontPath.c_str());
  }
  // The first header field is dropped, so column c is header[c] here but field c + 1 in each row.
  const std::vector<std::string> header(rows[0].begin() + 1, rows[0].end());
  rows.erase(rows.begin());
  const size_t cols = header.size();

  // Each column is as wide as its widest shot at the row height.
  std::vector<std::vector<Shot>> shots(rows.size(), std::vector<Shot>(cols));
  std::vector<std::vector<bool>> have(rows.size(), std::vector<bool>(cols, false));
  // Starts at the width of a grey cell, 360 × 9 / 16 = 202 pixels, so a column without any shot
  // still has room for one.
  std::vector<int> colW(cols, rowH * 9 / 16);
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < cols; ++c) {
      // A row shorter than the header counts as having "-" in the rest; fields past the header's
      // columns are not read.
      const std::string path = c + 1 < rows[r].size() ? rows[r][c + 1] : "-";
      if (path == "-" || !Load(path, shots[r][c])) {
        if (path != "-") std::fprintf(stderr, "contact-sheet: cannot read %s\n", path.c_str());
        continue;
      }
      have[r][c] = true;
      // A 1920 × 1080 shot at height 360 takes 640 pixels. The drawing loop must use the same
      // formula, or a shot could run past its column, and Blit doesn't clip.
      colW[c] = std::max(colW[c], shots[r][c].w * rowH / std::max(shots[r][c].h, 1));
    }
  constexpr int kGap = 12, kLabelW = 330, kHeaderH = 56;
  const float labelSize = std::max(18.0f, float(rowH) / 12);
  Canvas sheet;
  // Each column carries one gap after it: columns of 202 and 640 give 342 + 214 + 652 = 1208
  // pixels.
  sheet.w = kLabelW + kGap;
  for (int w : colW) sheet.w += w + kGap;
  sheet.h = kHeaderH + int(rows.size()) * (rowH + kGap) + kGap;
  sheet.px.assign(size_t(sheet.w) * sheet.h * 3, 0);
  const unsigned char back[3] = {28, 30, 36}, empty[3] = {70, 72, 80}, ink[3] = {236, 238, 244},
                      cross[3] = {150, 60, 60};
  sheet.Fill(0, 0, sheet.w, sheet.h, back);
  int x = kLabelW + kGap;
  for (size_t c = 0; c < cols; ++c) {
    font.Draw(sheet, x, 12, header[c], 30, ink);
    x += colW[c] + kGap;
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    const int y = kHeaderH + int(r) * (rowH + kGap);
    font.Draw(sheet, 14, y + rowH / 2 - int(labelSize / 2), rows[r][0], labelSize, ink);
    x = kLabelW + kGap;
    for (size_t c = 0; c < cols; ++c) {
      if (have[r][c]) {
        const Shot& s = shots[r][c];
        const int w = s.w * rowH / std::max(s.h, 1);
        Blit(sheet, s, x + (colW[c] - w) / 2, y, w, rowH);
      } else {
        const int w = rowH * 9 / 16, x0 = x + (colW[c] - w) / 2;
        sheet.Fill(x0, y, x0 + w, y + rowH, empty);
        // Two diagonals, three pixels wide, drawn one row at a time: k * w / rowH is how far each
        // has moved in from its side.
        for (int k = 0; k < rowH; ++k) {
          sheet.Fill(x0 + k * w / rowH, y + k, x0 + k * w / rowH + 3, y + k + 1, cross);
          sheet.Fill(x0 + w - k * w / rowH - 3, y + k, x0 + w - k * w / rowH, y + k + 1, cross);
        }
      }
      x += colW[c] + kGap;
    }
  }
  if (!stbi_write_png(out.c_str(), sheet.w, sheet.h, 3, sheet.px.data(), sheet.w * 3)) {
    std::fprintf(stderr, "contact-sheet: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("%s: %zu screens x %zu shapes, %d x %d pixels\n", out.c_str(), rows.size(), cols, sheet.w,
              sheet.h);
  return 0;
}
