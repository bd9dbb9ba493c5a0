// gdi_qt: the Qt side of platform/gdi, for platform/gui and tests only.
//
// The window layer copies the backing image of a window surface to the
// screen in its paint event; tests look at images directly.  Nothing outside
// platform/ includes this header.
#pragma once

class QImage;
class QRegion;
struct GdiSurface;
struct GdiRegion;

// The pixels of a surface (the current page of a printer surface); null for
// null.  Valid until the surface is resized or freed.
QImage* gdi_surface_qimage(GdiSurface* surface);

// The surface's lock: hold it while reading or replacing the image from
// Qt code (drawing through a DC takes it for each operation).  Re-entrant.
void gdi_surface_lock(GdiSurface* surface);
void gdi_surface_unlock(GdiSurface* surface);

// The Qt region of a region (null for null).
const QRegion* gdi_region_qregion(const GdiRegion* region);
