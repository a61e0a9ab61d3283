#include "toolkit/frame.h"

#include <algorithm>
#include <utility>

#include "toolkit/environment.h"
#include "toolkit/hash.h"
#include "toolkit/look.h"

namespace {

constexpr uint64_t CELL_SEED = 0x2545f4914f6cdd1dULL;

// The cells rect reaches, as columns and rows, right and bottom exclusive; rect lies inside
// the buffer.
PaintRect cells_of(const PaintRect& rect) {
    return {rect.left / FRAME_CELL, rect.top / FRAME_CELL, (rect.right - 1) / FRAME_CELL + 1,
            (rect.bottom - 1) / FRAME_CELL + 1};
}

// The buffer's cells: right is the number of columns, bottom of rows.
PaintRect grid_of(const DrawContext& c) {
    auto up = [](int v) { return (v + FRAME_CELL - 1) / FRAME_CELL; };
    return {0, 0, up(c.width), up(c.height)};
}

// Calls each(cell) for the cells rect reaches, numbered row by row.
template <typename Each>
void each_cell(const PaintRect& grid, const PaintRect& rect, Each each) {
    const PaintRect in = cells_of(rect);
    for (int y = in.top; y < in.bottom; ++y) {
        for (int x = in.left; x < in.right; ++x) each(static_cast<std::size_t>(y) * grid.right + x);
    }
}

void make_buffer(DrawContext& c) {
    if (c.buffer) return;
    if (c.gc) XFreeGC(c.display, c.gc);
    if (c.copy_gc) XFreeGC(c.display, c.copy_gc);
    Display* display = c.display;
    const Drawable screen = c.window ? c.window : DefaultRootWindow(display);
    c.buffer = XCreatePixmap(display, screen, static_cast<unsigned>(c.width),
                             static_cast<unsigned>(c.height),
                             static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))));
    XGCValues values{};
    values.graphics_exposures = False;
    c.gc = XCreateGC(display, c.buffer, GCGraphicsExposures, &values);
    c.copy_gc = XCreateGC(display, c.buffer, GCGraphicsExposures, &values);
    c.painter.display = display;
    c.painter.target = c.buffer;
    c.painter.gc = DefaultGC(display, DefaultScreen(display));
}

// The names of the cells of span (columns and rows), row by row: per cell, the names of the
// commands that reach it, in order, over the background. A polyline reaches the cells of
// its pieces when they are fewer than its reach's (not a jagged line), each cell once.
void name_cells(const DrawContext& c, const PaintRect& span, std::vector<uint64_t>& names) {
    const PaintRect part{span.left * FRAME_CELL, span.top * FRAME_CELL, span.right * FRAME_CELL,
                         span.bottom * FRAME_CELL};
    const int width = span.right - span.left;
    names.assign(static_cast<std::size_t>(width) * (span.bottom - span.top),
                 fold_name(CELL_SEED, c.background));
    std::vector<uint32_t> marks;  // the number of the polyline that last named the cell
    uint32_t number = 0;
    auto fold = [&](const PaintRect& rect, uint64_t name, bool marked) {
        const PaintRect reach = intersection(rect, part);
        if (reach.empty()) return;
        const PaintRect in = cells_of(reach);
        for (int y = in.top; y < in.bottom; ++y) {
            const std::size_t row = static_cast<std::size_t>(y - span.top) * width - span.left;
            for (int x = in.left; x < in.right; ++x) {
                if (marked && std::exchange(marks[row + x], number) == number) continue;
                names[row + x] = fold_name(names[row + x], name);
            }
        }
    };
    auto count = [](const PaintRect& r) {
        const PaintRect in = cells_of(r);
        return long{in.right - in.left} * (in.bottom - in.top);
    };
    // True, with its pieces, for a polyline here whose pieces are fewer cells than its reach.
    std::vector<PaintRect> pieces;
    auto in_pieces = [&](const PaintRecording& recording, const PaintCommand& command) {
        if (command.op != PaintOp::lines || !overlaps(command.reach, part)) return false;
        command_pieces(recording, command, FRAME_CELL, pieces);
        long cells = 0;
        for (const PaintRect& piece : pieces) cells += count(piece);
        return cells < count(command.reach);
    };
    for (const FrameStep& step : c.steps) {
        if (!overlaps(step.recording.bounds, part)) continue;
        for (const PaintCommand& command : step.recording.commands) {
            if (!in_pieces(step.recording, command)) {
                fold(command.reach, command.name, false);
                continue;
            }
            marks.resize(names.size());
            ++number;
            for (const PaintRect& piece : pieces) fold(piece, command.name, true);
        }
    }
}

// Every cell named afresh (a whole frame), or only where a step drawn again reached before
// or reaches now, since elsewhere no name can have changed. The cells whose names changed
// are marked damaged, all of them in a whole frame.
std::vector<uint8_t> rename_cells(DrawContext& c, bool whole,
                                  const std::vector<PaintRect>& redrawn) {
    const PaintRect grid = grid_of(c);
    const std::size_t count = static_cast<std::size_t>(grid.right) * grid.bottom;
    if (c.cells.size() != count) whole = true;
    c.cells.resize(count);
    std::vector<uint8_t> damaged(count, whole ? 1 : 0);
    std::vector<uint64_t> names;
    const std::vector<PaintRect> all{{0, 0, c.width, c.height}};
    // A cell in two parts is named twice, to the same name.
    for (const PaintRect& rect : whole ? all : redrawn) {
        if (rect.empty()) continue;
        name_cells(c, cells_of(rect), names);
        const uint64_t* name = names.data();
        each_cell(grid, rect, [&](std::size_t k) {
            damaged[k] |= c.cells[k] != *name;
            c.cells[k] = *name++;
        });
    }
    return damaged;
}

// Damaged cells as rectangles: the runs of each row, stacked where rows repeat them.
std::vector<PaintRect> damage_rects(const DrawContext& c, const std::vector<uint8_t>& damaged) {
    const PaintRect grid = grid_of(c);
    std::vector<PaintRect> rects;
    std::vector<std::size_t> above, here;
    for (int y = 0; y < grid.bottom; ++y) {
        here.clear();
        const uint8_t* row = damaged.data() + static_cast<std::size_t>(y) * grid.right;
        for (int x = 0; x < grid.right;) {
            x = static_cast<int>(std::find(row + x, row + grid.right, 1) - row);
            if (x == grid.right) break;
            const int end = static_cast<int>(std::find(row + x, row + grid.right, 0) - row);
            const PaintRect run{x * FRAME_CELL, y * FRAME_CELL, std::min(end * FRAME_CELL, c.width),
                                std::min((y + 1) * FRAME_CELL, c.height)};
            auto same = std::find_if(above.begin(), above.end(), [&](std::size_t i) {
                return rects[i].left == run.left && rects[i].right == run.right;
            });
            const std::size_t i = same != above.end() ? *same : rects.size();
            if (i == rects.size()) rects.push_back(run);
            rects[i].bottom = run.bottom;
            here.push_back(i);
            x = end;
        }
        std::swap(above, here);
    }
    return rects;
}

bool meets(const PaintRect& reach, const std::vector<PaintRect>& damage) {
    return std::any_of(damage.begin(), damage.end(),
                       [&](const PaintRect& r) { return overlaps(reach, r); });
}

// Read-backs are only right over cells painted afresh in this frame: a composite that must
// read and meets the damage takes in all its cells.
void damage_for_read_backs(const DrawContext& c, const std::vector<PlannedComposite>& plans,
                           std::vector<uint8_t>& damaged) {
    const PaintRect grid = grid_of(c);
    for (bool grew = true; grew;) {
        grew = false;
        for (const PlannedComposite& plan : plans) {
            if (plan.entry >= 0) continue;
            bool hit = false, all = true;
            each_cell(grid, plan.touch, [&](std::size_t k) {
                hit = hit || damaged[k];
                all = all && damaged[k];
            });
            if (!hit || all) continue;
            each_cell(grid, plan.touch, [&](std::size_t k) { damaged[k] = 1; });
            grew = true;
        }
    }
}

// What of a lies outside b: the bands above and below b, then the sides between them.
void subtract(const PaintRect& a, const PaintRect& b, std::vector<PaintRect>& out) {
    const PaintRect in = intersection(a, b);
    if (in.empty()) return out.push_back(a);
    for (const PaintRect& part : {PaintRect{a.left, a.top, a.right, in.top},
                                  PaintRect{a.left, in.bottom, a.right, a.bottom},
                                  PaintRect{a.left, in.top, in.left, in.bottom},
                                  PaintRect{in.right, in.top, a.right, in.bottom}})
        if (!part.empty()) out.push_back(part);
}

// The damage but what the frame sets whatever lay there: the rectangles that a box already
// on the server covers, whose copy sets every pixel, and the solid fills. All of it when a
// box is read back, which may read those pixels before they are set.
std::vector<PaintRect> cleared_rects(const DrawContext& c, const std::vector<PaintRect>& damage,
                                     const std::vector<PlannedComposite>& plans) {
    auto read_back = [](const PlannedComposite& plan) { return plan.entry < 0; };
    if (std::any_of(plans.begin(), plans.end(), read_back)) return damage;
    std::vector<PaintRect> cleared;
    for (const PaintRect& rect : damage) {
        auto covers = [&](const PlannedComposite& plan) {
            return c.kept.entries[static_cast<std::size_t>(plan.entry)].pixmap &&
                   intersection(rect, plan.touch) == rect;
        };
        if (std::none_of(plans.begin(), plans.end(), covers)) cleared.push_back(rect);
    }
    std::vector<PaintRect> rest;
    for (const FrameStep& step : c.steps)
        for (const PaintCommand& command : step.recording.commands) {
            if (!sets_its_reach(command) || !meets(command.reach, cleared)) continue;
            rest.clear();
            for (const PaintRect& rect : cleared) subtract(rect, command.reach, rest);
            cleared.swap(rest);
        }
    return cleared;
}

// The cleared part of the damage filled with the background, then every command that
// reaches the damage, in order.
void repaint(DrawContext& c, const std::vector<PaintRect>& damage,
             const std::vector<PaintRect>& cleared, std::vector<PlannedComposite>& plans) {
    Display* display = c.display;
    std::vector<XRectangle> clip = x_rectangles(damage);
    XSetClipRectangles(display, c.gc, 0, 0, clip.data(), static_cast<int>(clip.size()), Unsorted);
    // Every command sets the pen it paints with, so nothing to clear sends nothing here.
    if (!cleared.empty()) {
        set_copy_pen(display, c.gc);
        XGCValues background{};
        background.foreground = c.background;
        background.fill_style = FillSolid;
        XChangeGC(display, c.gc, GCForeground | GCFillStyle, &background);
        std::vector<XRectangle> clear = x_rectangles(cleared);
        XFillRectangles(display, c.buffer, c.gc, clear.data(), static_cast<int>(clear.size()));
    }
    std::size_t next_plan = 0;
    for (const FrameStep& step : c.steps) {
        const bool near = meets(step.recording.bounds, damage);
        for (const PaintCommand& command : step.recording.commands) {
            PlannedComposite* plan =
                command.op == PaintOp::composite ? &plans[next_plan++] : nullptr;
            if (!near || !meets(command.reach, damage)) continue;
            if (plan) {
                paint_composite(display, c.buffer, c.gc, c.copy_gc, c.kept, *plan, step.recording,
                                command);
            } else {
                send_command(display, c.buffer, c.gc, step.recording, command, clip);
            }
        }
    }
}

// A buffer too small for what the steps painted is made again, large enough: true when
// the frame must then be drawn whole.
bool grow_buffer(DrawContext& c) {
    PaintRect painted{0, 0, c.width, c.height};
    for (const FrameStep& step : c.steps) painted = bounding(painted, step.recording.bounds);
    if (painted.right <= c.width && painted.bottom <= c.height) return false;
    c.width = painted.right;
    c.height = painted.bottom;
    XFreePixmap(c.display, c.buffer);
    c.buffer = 0;
    c.valid = false;
    return true;
}

// A step whose inputs are as when it was recorded, over the same pen, paints what it
// painted: it is not recorded again, and its GC takes the pen it was left with.
bool same_as_drawn(const DrawContext& c, const FrameStep& step) {
    return step.inputs && step.recording.target == c.buffer &&
           step.inputs() == step.drawn_from && repeat_pen_changes(c.painter, step.recording);
}

void draw(DrawContext& c, uint64_t steps) {
    if (!c.display) return;
    make_buffer(c);
    const bool keeping = !cache_disabled();
    // Without the caches every frame is whole, as the reference the partial ones match.
    const bool whole = !c.valid || !keeping;
    const bool copy_all = whole || c.window_stale;
    std::vector<PaintRect> redrawn;  // what each step drawn again reached, before and now
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const bool named = steps == EVERY_STEP || i >= 64 || (steps >> i & 1u);
        if (!whole && !named) continue;
        FrameStep& step = c.steps[i];
        if (!whole && same_as_drawn(c, step)) continue;
        const PaintRect before = step.recording.bounds;
        step.recording.target = c.buffer;
        step.recording.width = std::max(c.width, c.window_width);
        step.recording.height = std::max(c.height, c.window_height);
        begin_recording(c.painter, step.recording);
        step.draw(c.painter);
        end_recording(c.painter);
        if (step.inputs) step.drawn_from = step.inputs();
        redrawn.push_back(bounding(before, step.recording.bounds));
    }
    if (grow_buffer(c)) {
        draw(c, EVERY_STEP);
        return;
    }
    std::vector<uint8_t> damaged = rename_cells(c, whole, redrawn);
    std::vector<const PaintRecording*> recordings;
    for (const FrameStep& step : c.steps) recordings.push_back(&step.recording);
    std::vector<PlannedComposite> plans =
        plan_composites(c.display, c.kept, recordings, c.background, keeping);
    damage_for_read_backs(c, plans, damaged);
    const std::vector<PaintRect> damage = damage_rects(c, damaged);
    if (!damage.empty()) repaint(c, damage, cleared_rects(c, damage, plans), plans);
    c.valid = true;
    c.window_stale = false;
    if (!c.window || (damage.empty() && !copy_all)) return;
    // The clip of the repaint is still on its GC: one copy takes just the damage.
    GC gc = copy_all ? c.copy_gc : c.gc;
    set_copy_pen(c.display, gc);
    XCopyArea(c.display, c.buffer, c.window, gc, 0, 0, static_cast<unsigned>(c.width),
              static_cast<unsigned>(c.height), 0, 0);
    XFlush(c.display);
}

}  // namespace

void render_steps(DrawContext& context, uint64_t steps) {
    if (context.batch_depth > 0)
        context.batch_steps |= steps;
    else
        draw(context, steps);
}

void render_frame(DrawContext& context) { render_steps(context, EVERY_STEP); }

bool repair_exposure(DrawContext& c, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!c.buffer || !c.valid || !c.window || current_render_mode() == RenderMode::immediate) {
        c.window_stale = true;
        return false;
    }
    // 64-bit sums: an event rectangle near INT32_MAX must not wrap past the edge.
    auto clamp = [](int64_t v, int hi) { return static_cast<int>(std::clamp<int64_t>(v, 0, hi)); };
    PaintRect copy{0, 0, c.width, c.height};
    if (current_render_mode() == RenderMode::dirty && width > 0 && height > 0) {
        copy = {clamp(x, c.width), clamp(y, c.height), clamp(int64_t{x} + width, c.width),
                clamp(int64_t{y} + height, c.height)};
    }
    if (!copy.empty()) {
        XCopyArea(c.display, c.buffer, c.window, c.copy_gc, copy.left, copy.top,
                  static_cast<unsigned>(copy.right - copy.left),
                  static_cast<unsigned>(copy.bottom - copy.top), copy.left, copy.top);
    }
    XFlush(c.display);
    return true;
}

void begin_frame_batch(DrawContext& context) { ++context.batch_depth; }

void end_frame_batch(DrawContext& context) {
    if (--context.batch_depth > 0) return;
    if (const uint64_t steps = std::exchange(context.batch_steps, 0)) draw(context, steps);
}

void cover_window(DrawContext& c, int width, int height) {
    if (width <= c.window_width && height <= c.window_height) return;
    c.window_width = std::max(c.window_width, width);
    c.window_height = std::max(c.window_height, height);
    c.valid = false;
}

void release_draw_context(DrawContext& c) {
    if (!c.display) return;
    release_kept(c.display, c.kept);
    if (c.gc) XFreeGC(c.display, c.gc);
    if (c.copy_gc) XFreeGC(c.display, c.copy_gc);
    if (c.buffer) XFreePixmap(c.display, c.buffer);
    c.gc = c.copy_gc = nullptr;
    c.buffer = 0;
    c.valid = false;
    c.window_stale = false;
    c.cells.clear();
}
