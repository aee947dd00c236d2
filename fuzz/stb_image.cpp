// The image decoder compiled into the texture target with the fuzzer's instrumentation, so that its
// coverage steers the search; it takes the place of the packaged (uninstrumented) library.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
