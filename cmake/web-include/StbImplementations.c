// The stb implementations the engine uses, for the web build: Debian's desktop package
// ships them prebuilt, the browser needs them compiled.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_TRUETYPE_IMPLEMENTATION
#define STBI_NO_SIMD
#include <stb_image.h>
#include <stb_image_write.h>
#include <stb_truetype.h>
