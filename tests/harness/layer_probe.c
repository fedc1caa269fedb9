// A GTK 4 window on the overlay layer, painted one flat colour, that reports
// on stdout what it is and every key and button it receives. The harness's
// own test drives it; the lines are meant to be matched, not read.
//
// usage: layer_probe [X Y WIDTH HEIGHT RRGGBB[AA] [toplevel]]
//   the window is anchored to the top-left corner at margins X, Y; with an
//   alpha below ff the window itself is transparent and only the paint shows.
//   "toplevel" makes it an ordinary window instead (for comparison).

#include <gtk/gtk.h>
#include <gtk4-layer-shell.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Settings and state shared by the callbacks through their user data pointer. It lives in main,
// which outlasts the run of the application. Colour parts range from 0 to 1, and drawn turns TRUE
// at the first paint.
typedef struct {
    int x, y, width, height;
    double red, green, blue, alpha;
    gboolean drawn;
    gboolean toplevel;
} Probe;

// Adds one word for each held modifier in this fixed order, whatever order they were pressed in,
// so a line such as "key a shift ctrl" can be matched exactly.
static void print_mods(GdkModifierType state) {
    if (state & GDK_SHIFT_MASK) fputs(" shift", stdout);
    if (state & GDK_CONTROL_MASK) fputs(" ctrl", stdout);
    if (state & GDK_ALT_MASK) fputs(" alt", stdout);
    if (state & GDK_SUPER_MASK) fputs(" super", stdout);
}

static void draw(GtkDrawingArea *area, cairo_t *cr, int width, int height, gpointer user_data) {
    (void)area;
    Probe *probe = user_data;
    cairo_set_source_rgba(cr, probe->red, probe->green, probe->blue, probe->alpha);
    // SOURCE replaces the pixels together with their alpha; the default operator would blend the
    // colour over what is already there.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    // GTK may call this again for later repaints; the line is printed for the first one alone.
    if (!probe->drawn) {
        probe->drawn = TRUE;
        printf("drawn %d %d\n", width, height);
    }
}

static gboolean on_key(GtkEventControllerKey *controller, guint keyval, guint keycode,
                       GdkModifierType state, gpointer user_data) {
    (void)controller; (void)keycode; (void)user_data;
    // GDK has no name for some key values and returns NULL, which printf must not get.
    const char *name = gdk_keyval_name(keyval);
    printf("key %s", name ? name : "?");
    print_mods(state);
    putchar('\n');
    // TRUE marks the key as handled, so GTK does not process it further.
    return TRUE;
}

// n_press counts quick repeats, so a double click prints 1 and then 2. The position is relative to
// the drawing area, which the gesture is attached to.
static void on_pressed(GtkGestureClick *gesture, int n_press, double x, double y, gpointer user_data) {
    (void)user_data;
    guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
    printf("press %u %d %.0f %.0f\n", button, n_press, x, y);
}

static void on_released(GtkGestureClick *gesture, int n_press, double x, double y, gpointer user_data) {
    (void)user_data;
    guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
    printf("release %u %d %.0f %.0f\n", button, n_press, x, y);
}

// Runs when the window gains and when it loses the active state, so the value is read afresh.
static void on_active(GObject *window, GParamSpec *pspec, gpointer user_data) {
    (void)pspec; (void)user_data;
    printf("active %d\n", gtk_window_is_active(GTK_WINDOW(window)) ? 1 : 0);
}

static void on_map(GtkWidget *window, gpointer user_data) {
    (void)window; (void)user_data;
    puts("mapped");
}

// Builds the window and presents it last. The layer setup has to come before that, because a
// window must become a layer surface before it is realised.
static void activate(GtkApplication *app, gpointer user_data) {
    Probe *probe = user_data;
    GtkWindow *window = GTK_WINDOW(gtk_application_window_new(app));

    if (!probe->toplevel) {
        gtk_layer_init_for_window(window);
        gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
        gtk_layer_set_namespace(window, "layer-probe");
        gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
        gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
        gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, probe->x);
        gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, probe->y);
        // Exclusive mode asks for the keyboard while the window is shown, so keys can arrive
        // without a click first.
        gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
    }
    // Asks the library for the result instead of repeating the request, and prints 0 for
    // "toplevel".
    printf("layer-window %d\n", gtk_layer_is_layer_window(window) ? 1 : 0);

    GtkWidget *area = gtk_drawing_area_new();
    // No window size is set, so the natural size comes from this content size.
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area), probe->width);
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area), probe->height);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), draw, probe, NULL);

    GtkEventController *keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key), probe);
    // The window takes over the controller. Sitting on the window, it gets keys without the
    // drawing area needing focus.
    gtk_widget_add_controller(GTK_WIDGET(window), keys);

    GtkGesture *click = gtk_gesture_click_new();
    // Button 0 stands for every button; by default the gesture reacts to the primary one alone.
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    g_signal_connect(click, "pressed", G_CALLBACK(on_pressed), probe);
    g_signal_connect(click, "released", G_CALLBACK(on_released), probe);
    gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(click));

    // Connected before the window is presented, so the first map and activation are reported too.
    g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active), probe);
    g_signal_connect(window, "map", G_CALLBACK(on_map), probe);

    // A translucent colour would show the theme's window background behind it, so that background
    // is removed; an opaque colour covers it anyway.
    if (probe->alpha < 1.0) {
        GtkCssProvider *css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, "window { background: none; }", -1);
        gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window)),
                                                   GTK_STYLE_PROVIDER(css),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // The display keeps its own reference to the provider.
        g_object_unref(css);
    }
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_child(window, area);
    gtk_window_present(window);
}

// Takes a whole decimal number from 0 to 100000 and leaves *out alone on failure. Empty text needs
// its own check, since strtol then stops at the terminator as it does after a good number. A
// number too large for long comes back as LONG_MAX and fails the range check.
static gboolean parse_int(const char *text, int *out) {
    char *end = NULL;
    long value = strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < 0 || value > 100000) return FALSE;
    *out = (int)value;
    return TRUE;
}

int main(int argc, char **argv) {
    // Each line goes out whole as it happens: the test waits on them.
    setvbuf(stdout, NULL, _IOLBF, 0);

    // Without arguments the window is 320 by 200 at 100, 80 in opaque 2a7fd4.
    Probe probe = {100, 80, 320, 200, 0x2a / 255.0, 0x7f / 255.0, 0xd4 / 255.0, 1.0, FALSE, FALSE};
    if (argc == 7 && strcmp(argv[6], "toplevel") == 0) {
        probe.toplevel = TRUE;
        // The extra word is dropped from the count, so the checks below see the five-argument
        // form.
        argc = 6;
    }
    if (argc != 1 && argc != 6) {
        fprintf(stderr, "usage: layer_probe [X Y WIDTH HEIGHT RRGGBB[AA] [toplevel]]\n");
        return 2;
    }
    if (argc == 6) {
        unsigned long rgba = 0;
        size_t digits = strlen(argv[5]);
        char *end = NULL;
        // The comma makes strtoul set end before *end is tested, and the digit count is checked
        // ahead of it. Eight hex digits at most keep the value within 32 bits.
        if (!parse_int(argv[1], &probe.x) || !parse_int(argv[2], &probe.y) ||
            !parse_int(argv[3], &probe.width) || !parse_int(argv[4], &probe.height) ||
            (digits != 6 && digits != 8) || (rgba = strtoul(argv[5], &end, 16), *end != '\0')) {
            fprintf(stderr, "layer_probe: bad argument\n");
            return 2;
        }
        // Six digits get a full alpha: 2a7fd4 becomes 2a7fd4ff, so both forms share the shifts
        // below.
        if (digits == 6) rgba = (rgba << 8) | 0xff;
        probe.red = ((rgba >> 24) & 0xff) / 255.0;
        probe.green = ((rgba >> 16) & 0xff) / 255.0;
        probe.blue = ((rgba >> 8) & 0xff) / 255.0;
        // An alpha of 80 is 128 / 255, about 0.5, and so takes the transparent path in activate.
        probe.alpha = (rgba & 0xff) / 255.0;
    }

    // Non-unique, so each start runs its own window instead of activating a probe that is already
    // running.
    GtkApplication *app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), &probe);
    // Passes just the program name; GApplication would take the position and colour arguments for
    // files to open.
    int status = g_application_run(G_APPLICATION(app), 1, argv);
    g_object_unref(app);
    return status;
}
