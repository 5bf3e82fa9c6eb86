/* Writes one size of the application icon: scale-icon <source image> <size> <output PNG>.
 * The build makes every size of the desktop's icon theme from the one source image. */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s <source image> <size> <output PNG>\n", argv[0]);
    return 2;
  }
  const int size = atoi(argv[2]);
  if (size <= 0) {
    fprintf(stderr, "scale-icon: not a size: %s\n", argv[2]);
    return 2;
  }
  GError* error = NULL;
  GdkPixbuf* source = gdk_pixbuf_new_from_file(argv[1], &error);
  if (!source) {
    fprintf(stderr, "scale-icon: %s\n", error->message);
    return 1;
  }
  /* Hyper is the best filter gdk-pixbuf has for shrinking: each output pixel averages
   * every source pixel it covers. */
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER);
  if (!scaled || !gdk_pixbuf_save(scaled, argv[3], "png", &error, "compression", "9", NULL)) {
    fprintf(stderr, "scale-icon: %s\n", error ? error->message : "cannot scale the image");
    return 1;
  }
  g_object_unref(scaled);
  g_object_unref(source);
  return 0;
}
