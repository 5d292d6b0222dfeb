#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include "base/glib_handles.h"

// Owning handles for what Cairo and Pango hand the PDF maker, made like
// the GLib ones (see base/glib_handles.h). A PangoLayout or PangoContext is
// a GObject: glib::Object<PangoLayout>.
namespace pagelark::cairo {

using Surface = glib::Handle<cairo_surface_t, cairo_surface_destroy>;
using Context = glib::Handle<cairo_t, cairo_destroy>;
using FontOptions = glib::Handle<cairo_font_options_t, cairo_font_options_destroy>;
using FontDescription = glib::Handle<PangoFontDescription, pango_font_description_free>;
using AttributeList = glib::Handle<PangoAttrList, pango_attr_list_unref>;
using LayoutIterator = glib::Handle<PangoLayoutIter, pango_layout_iter_free>;

}  // namespace pagelark::cairo
