/* Draws the four document-kind pictures of the movement cards (64 x 64 PNG) into web/files/images.
   Build and run: cc scripts/gera-imagens-tipos.c -o /tmp/gera $(pkg-config --cflags --libs cairo) && /tmp/gera web/files/images */
#include <cairo.h>
#include <math.h>
#include <stdio.h>

/* Fills a rounded square inset 2 px on every side of the 64 x 64 image (60 wide, corner radius 12)
   with the given colour, then leaves the source white, 4 px wide with round caps and joins, so
   each drawer's later strokes come out as white lines on that square. */
static void fundo(cairo_t *c, double r, double g, double b) {
  const double x = 2, y = 2, w = 60, h = 60, raio = 12;
  /* Starting a new sub-path keeps the first arc from being joined by a line to any earlier current
     point. */
  cairo_new_sub_path(c);
  /* The four quarter arcs go clockwise from the top-right corner, centred 12 px in from each
     corner, e.g. (50, 14) here; cairo_arc draws a line from each arc's end to the next arc's
     start, and those lines are the square's straight edges. */
  cairo_arc(c, x + w - raio, y + raio, raio, -M_PI / 2, 0);
  cairo_arc(c, x + w - raio, y + h - raio, raio, 0, M_PI / 2);
  cairo_arc(c, x + raio, y + h - raio, raio, M_PI / 2, M_PI);
  cairo_arc(c, x + raio, y + raio, raio, M_PI, 3 * M_PI / 2);
  cairo_close_path(c);
  cairo_set_source_rgb(c, r, g, b);
  cairo_fill(c);
  cairo_set_source_rgb(c, 1, 1, 1);
  cairo_set_line_width(c, 4);
  cairo_set_line_cap(c, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(c, CAIRO_LINE_JOIN_ROUND);
}

static void orcamento(cairo_t *c) { /* a sheet with a folded corner and text lines */
  fundo(c, 0.25, 0.42, 0.78);
  cairo_move_to(c, 18, 12); cairo_line_to(c, 38, 12); cairo_line_to(c, 46, 20);
  cairo_line_to(c, 46, 52); cairo_line_to(c, 18, 52); cairo_close_path(c); cairo_stroke(c);
  /* Three text lines at y 28, 36 and 44, all stroked by the single call below. */
  for (int i = 0; i < 3; ++i) { cairo_move_to(c, 24, 28 + 8 * i); cairo_line_to(c, 40, 28 + 8 * i); }
  cairo_stroke(c);
}

static void bonificacao(cairo_t *c) { /* a gift box with its ribbon */
  fundo(c, 0.16, 0.62, 0.33);
  cairo_rectangle(c, 14, 26, 36, 26); cairo_stroke(c);
  cairo_rectangle(c, 12, 20, 40, 8); cairo_stroke(c);
  cairo_move_to(c, 32, 20); cairo_line_to(c, 32, 52); cairo_stroke(c);
  /* Two Bézier loops leave the ribbon knot at (32, 20) and come back to it, making the bow; both
     are stroked by the last call. */
  cairo_move_to(c, 32, 20); cairo_curve_to(c, 22, 8, 16, 18, 32, 20);
  cairo_move_to(c, 32, 20); cairo_curve_to(c, 42, 8, 48, 18, 32, 20); cairo_stroke(c);
}

static void devolucao(cairo_t *c) { /* an arrow turning back */
  fundo(c, 0.90, 0.49, 0.13);
  /* A half circle on the right, from (34, 20) down to (34, 48); the next two lines carry its ends
     to the left, and the chevron at (16, 20) is the arrow head. */
  cairo_arc(c, 34, 34, 14, -M_PI / 2, M_PI / 2); cairo_stroke(c);
  cairo_move_to(c, 34, 48); cairo_line_to(c, 20, 48); cairo_stroke(c);
  cairo_move_to(c, 34, 20); cairo_line_to(c, 16, 20); cairo_stroke(c);
  cairo_move_to(c, 24, 12); cairo_line_to(c, 16, 20); cairo_line_to(c, 24, 28); cairo_stroke(c);
}

static void prevenda(cairo_t *c) { /* a shopping cart */
  /* Given in 0 to 255 units and divided down to cairo's 0 to 1 range. */
  fundo(c, 54 / 255.0, 167 / 255.0, 222 / 255.0);
  cairo_move_to(c, 10, 16); cairo_line_to(c, 17, 16); cairo_line_to(c, 23, 40);
  cairo_line_to(c, 47, 40); cairo_line_to(c, 52, 22); cairo_line_to(c, 19, 22); cairo_stroke(c);
  /* The wheels are filled with the white source left by fundo. */
  cairo_arc(c, 26, 48, 3.5, 0, 2 * M_PI); cairo_fill(c);
  cairo_arc(c, 44, 48, 3.5, 0, 2 * M_PI); cairo_fill(c);
}

int main(int argc, char **argv) {
  const char *pasta = argc > 1 ? argv[1] : ".";
  struct { const char *nome; void (*desenha)(cairo_t *); } imagens[] = {
      {"orcamento.png", orcamento}, {"bonificacao.png", bonificacao},
      {"devolucao.png", devolucao}, {"prevenda.png", prevenda}};
  for (int i = 0; i < 4; ++i) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    cairo_t *c = cairo_create(s);
    imagens[i].desenha(c);
    char caminho[1024];
    snprintf(caminho, sizeof caminho, "%s/%s", pasta, imagens[i].nome);
    /* A failed write ends the run with status 1; PNGs written before it stay in the folder. */
    if (cairo_surface_write_to_png(s, caminho) != CAIRO_STATUS_SUCCESS) return 1;
    cairo_destroy(c);
    cairo_surface_destroy(s);
  }
  return 0;
}
