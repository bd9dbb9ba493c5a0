// bench_scene: the generated drawing two benchmarks paint (paint_bench,
// editor_bench) and the reference that draws the same primitives straight
// through QPainter.
//
// generate_items makes 10,000 objects (boxes, ellipses, polygons of 5 to 8
// points, lines and one-line texts in three faces; 8 to 64 pixels; mixed
// colours, fills and outlines) from a fixed seed; generate_drawing builds
// them as a drawing; make_reference and reference_once draw the same
// primitives with a raw QPainter on a QImage (RGB32, no antialiasing, the
// same fonts).
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_paint.h"
#include "graphics/text.h"
#include "platform/gdi/gdi.h"

namespace bench_scene {

constexpr int kObjects = 10000;
constexpr int kWidth = 1024, kHeight = 768;
constexpr int kRuns = 5;

inline double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A small deterministic generator.
struct Rng {
    uint32_t s = 12345;
    int next(int lo, int hi) { // lo..hi
        s = s * 1664525u + 1013904223u;
        return lo + int((s >> 8) % uint32_t(hi - lo + 1));
    }
};

enum Kind { BOX, ELLIPSE, POLYGON, LINE, TEXT, KINDS };

// The faces of the texts and the installed families they are drawn with.
const char* const kFaces[3] = {"Helv", "Courier", "Times New Roman"};
const char* const kFamilies[3] = {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"};

// One generated object, in logical units (y up) of a 1:1 drawing.
struct Item {
    Kind kind;
    int x, y, w, h;          // lower-left corner and size
    int fill, line;          // colour indices; -1 none
    int face;                // texts: index in kFaces
    std::vector<GobjPoint> points; // polygons
    std::string text;        // texts
};

inline std::vector<Item> generate_items() {
    Rng r;
    std::vector<Item> items;
    for (int n = 0; n < kObjects; n++) {
        Item it;
        it.kind = Kind(n % KINDS);
        it.w = r.next(8, 64);
        it.h = r.next(8, 64);
        it.x = r.next(0, kWidth - it.w - 1);
        it.y = r.next(0, kHeight - it.h - 1);
        int style = r.next(0, 2); // 0 fill, 1 outline, 2 both
        it.fill = style != 1 ? r.next(0, 71) : -1;
        it.line = style != 0 ? r.next(0, 71) : -1;
        it.face = r.next(0, 2);
        if (it.kind == LINE) {
            it.fill = -1;
            it.line = r.next(0, 71);
        }
        if (it.kind == POLYGON) {
            int k = r.next(5, 8);
            for (int i = 0; i < k; i++)
                it.points.push_back({it.x + r.next(0, it.w), it.y + r.next(0, it.h)});
        }
        if (it.kind == TEXT) {
            it.h = r.next(8, 64);
            it.text = "Tag " + std::to_string(n);
            it.fill = -1; // transparent texts on the others
            it.line = r.next(0, 71);
        }
        items.push_back(it);
    }
    return items;
}

// ---------------------------------------------------------------------------
// The drawing

// The last object of the drawing's list (appending at the tail keeps the
// generation linear).
ObjRecord* tail = nullptr;

inline ObjRecord* add(DrawingRecord* d, const char* cls, const Item& it) {
    ObjRecord* o = gobj_create(d, cls);
    if (!o) {
        std::fprintf(stderr, "cannot create %s\n", cls);
        std::exit(1);
    }
    o->fill = {it.fill >= 0 ? 1u : 0u, 0, uint32_t(std::max(it.fill, 0)), 0};
    o->line = {it.line >= 0 ? 1 : 0, 0, std::max(it.line, 0), 1};
    o->rect = {it.x, it.y, it.x + it.w, it.y + it.h};
    tail->next = o;
    o->prev = tail;
    tail = o;
    d->object_count++;
    return o;
}

inline DrawingRecord* generate_drawing(const std::vector<Item>& items) {
    DrawingRecord* d = drw_new(nullptr);
    d->design_width = kWidth;
    d->design_height = kHeight;
    ObjRecord* root = gobj_create(d, "ROOT");
    auto* rd = static_cast<RootData*>(gobj_data(root));
    rd->design_width = rd->screen_width = kWidth;
    rd->design_height = rd->screen_height = kHeight;
    root->rect = {0, 0, kWidth, kHeight};
    gobj_append(&d->objects, root);
    tail = root;
    d->object_count = 1;
    for (const Item& it : items) {
        switch (it.kind) {
        case BOX: {
            ObjRecord* o = add(d, "BOX", it);
            auto* b = static_cast<BoxData*>(gobj_data(o));
            int x2 = it.x + it.w, y2 = it.y + it.h;
            b->p[0] = {it.x, it.y}, b->p[1] = {x2, y2}, b->p[2] = {x2, it.y},
            b->p[3] = {it.x, y2};
            break;
        }
        case ELLIPSE: {
            ObjRecord* o = add(d, "ELLIPSE", it);
            auto* e = static_cast<EllipseRec*>(gobj_data(o));
            e->cx = it.x + it.w / 2, e->cy = it.y + it.h / 2, e->rx = it.w / 2,
            e->ry = it.h / 2;
            break;
        }
        case POLYGON: {
            ObjRecord* o = add(d, "POLYGON", it);
            GobjQuery q = {768, int16_t(it.points.size() * sizeof(GobjPoint)),
                           const_cast<GobjPoint*>(it.points.data())};
            gobj_send(d, o, GOM_SET, &q);
            break;
        }
        case LINE: {
            ObjRecord* o = add(d, "LINE", it);
            auto* l = static_cast<LineData*>(gobj_data(o));
            l->p[0] = {it.x, it.y}, l->p[1] = {it.x + it.w, it.y + it.h};
            break;
        }
        case TEXT: {
            ObjRecord* o = add(d, "TEXT", it);
            auto* t = static_cast<TextBlock*>(gobj_data(o));
            std::snprintf(t->face, sizeof t->face, "%s", kFaces[it.face]);
            t->x = it.x, t->y = it.y, t->height = int16_t(it.h);
            t->colour = it.line;
            o->line.style = 0;
            FillRecord none = {0, 0, 0, 0};
            gobj_send(d, o, GOM_SET_FILL, &none);
            GobjQuery q = {TEXT_SC_TEXT, int16_t(it.text.size()), const_cast<char*>(it.text.c_str())};
            gobj_send(d, o, GOM_SET, &q);
            break;
        }
        default:
            break;
        }
    }
    return d;
}

// ---------------------------------------------------------------------------
// The reference: the same primitives straight through QPainter

inline QColor colour(int index) {
    uint32_t v = gobj_standard_colours[std::clamp(index, 0, 71)];
    return QColor(int(v >> 16), int((v >> 8) & 0xFF), int(v & 0xFF));
}

// The font of a face and height as the drawing surface makes it: pixel size
// scaled so that the cell is the height, no antialiasing.
inline QFont reference_font(int face, int height) {
    QFont q;
    q.setFamily(QString::fromUtf8(kFamilies[face]));
    q.setPixelSize(height);
    int cell = QFontMetrics(q).height();
    if (cell > 0 && cell != height)
        q.setPixelSize(std::max(1, height * height / cell));
    q.setStyleStrategy(QFont::NoAntialias);
    return q;
}

// The reference's fonts and texts, made once as a program drawing with
// QPainter would.
struct Reference {
    std::vector<QFont> fonts;
    std::vector<QString> texts;
    std::vector<int> descents;
};

inline Reference make_reference(const std::vector<Item>& items) {
    Reference r;
    r.fonts.resize(items.size());
    r.texts.resize(items.size());
    r.descents.resize(items.size());
    for (size_t i = 0; i < items.size(); i++)
        if (items[i].kind == TEXT) {
            r.fonts[i] = reference_font(items[i].face, items[i].h);
            r.texts[i] = QString::fromUtf8(items[i].text.c_str());
            r.descents[i] = QFontMetrics(r.fonts[i]).descent();
        }
    return r;
}

// One reference paint; seconds.
inline double reference_once(const std::vector<Item>& items, const Reference& r, QImage* image) {
    auto dy = [](int y) { return kHeight - 1 - y; };
    double t0 = now();
    QPainter p(image);
    p.fillRect(0, 0, kWidth, kHeight, Qt::white);
    for (size_t i = 0; i < items.size(); i++) {
        const Item& it = items[i];
        p.setPen(it.line >= 0 ? QPen(colour(it.line), 1) : QPen(Qt::NoPen));
        p.setBrush(it.fill >= 0 ? QBrush(colour(it.fill)) : QBrush(Qt::NoBrush));
        switch (it.kind) {
        case BOX:
            p.drawRect(it.x, dy(it.y + it.h), it.w, it.h);
            break;
        case ELLIPSE:
            p.drawEllipse(QPoint(it.x + it.w / 2, dy(it.y + it.h / 2)), it.w / 2, it.h / 2);
            break;
        case POLYGON: {
            QPolygon poly;
            for (const GobjPoint& q : it.points)
                poly << QPoint(q.x, dy(q.y));
            p.drawPolygon(poly);
            break;
        }
        case LINE:
            p.drawLine(it.x, dy(it.y), it.x + it.w, dy(it.y + it.h));
            break;
        case TEXT:
            p.setFont(r.fonts[i]);
            p.drawText(QPoint(it.x, dy(it.y + r.descents[i])), r.texts[i]);
            break;
        default:
            break;
        }
    }
    p.end();
    return now() - t0;
}

} // namespace bench_scene
