/* Watches one pixel of the X display's root window and prints the time (epoch ms) at which it
 * first shows the given colour: when a frame with the page's content is on screen, however the
 * page's own animation frames are timed.  It prints "ready" once it watches, then the time, or
 * nothing when the colour did not show within the given seconds.
 * Usage: screen_probe X Y RRGGBB SECONDS */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0;
}

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s X Y RRGGBB SECONDS\n", argv[0]);
    return 2;
  }
  int x = atoi(argv[1]), y = atoi(argv[2]);
  unsigned long colour = strtoul(argv[3], NULL, 16);
  double deadline = now_ms() + atof(argv[4]) * 1000.0;
  Display *display = XOpenDisplay(NULL);
  if (!display) return 1;
  Window root = DefaultRootWindow(display);
  printf("ready\n");
  fflush(stdout);
  while (now_ms() < deadline) {
    XImage *image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xffffff : 0;
    if (image) XDestroyImage(image);
    if (pixel == colour) {
      printf("%.3f\n", now_ms());
      return 0;
    }
    usleep(500);
  }
  return 0;
}
