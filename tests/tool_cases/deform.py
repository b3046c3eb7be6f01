"""zk deform: a grid whose handles all move by one offset comes back
translated; an OBJ with quad faces is read (fanned into triangles) and bent;
handles that are refused."""
from harness import Case, case, input_maker

COMMANDS = ("deform",)

# Two quads and a triangle, with texture indices and a negative index.
STRIP = """# two quads and a triangle
v 0 0 7
v 1 0 7
v 2 0 7
v 0 1 7
v 1 1 7
v 2 1 7
v 3 0.5 7
f 1 2 5 4
f 2/1 3/1 6/1 5/1
f -5 -1 -2
"""
input_maker("strip.obj")(lambda path: open(path, "w").write(STRIP))

CASES = [
    Case("handle with nan", ["deform", "--grid", "3x3", "--handle", "0:nan,0", "--handle",
                             "8:1,1", "-o", "out.obj"], 2,
         ["--handle needs index:x,y", "'0:nan,0'"], [], ["out.obj"]),
    Case("one vertex moved twice", ["deform", "--grid", "3x3", "--handle", "0:1,1", "--handle",
                                    "0:2,2", "-o", "out.obj"], 2,
         ["--handle moves vertex 0 twice"], ["refused"], ["out.obj"]),
    Case("two vertices, one of them twice", ["deform", "--grid", "3x3", "--handle", "0:1,1",
                                             "--handle", "4:2,2", "--handle", "4:3,3", "-o",
                                             "out.obj"], 2, ["vertex 4 twice"], [], ["out.obj"]),
    Case("a handle outside the mesh", ["deform", "strip.obj", "--handle", "0:0,0", "--handle",
                                       "7:1,1", "-o", "out-bad.obj"], 2),
]


def obj_lines(path, kind):
    with open(path) as f:
        return [line.split()[1:] for line in f if line.startswith(kind + " ")]


@case
def a_grid_moved_by_one_offset(t):
    grid = t.path("grid.obj")
    t.zk("deform", "--grid", "4x3", "--handle", "0:5,-2", "--handle", "11:35,18", "--blend", "0.5",
         "-o", grid, "--svg", t.path("grid.svg"))
    vertices = obj_lines(grid, "v")
    t.check(len(vertices) == 12, f"{len(vertices)} vertices")
    t.check(len(obj_lines(grid, "f")) == 12, f"{len(obj_lines(grid, 'f'))} faces")
    t.check("<svg" in open(t.path("grid.svg")).read(), "no <svg in the picture")
    # Grid spacing 10: vertex k at (10 (k mod 4), 10 (k div 4)) moves by (5, -2).
    for k, (x, y, *_) in enumerate(vertices):
        dx, dy = float(x) - (10 * (k % 4) + 5), float(y) - (10 * (k // 4) - 2)
        t.check(dx * dx + dy * dy <= 1e-4, f"vertex {k} off by {dx},{dy}")


@case
def an_obj_with_quads_bent(t):
    out = t.path("strip-out.obj")
    t.zk("deform", t.input("strip.obj"), "--handle", "0:0,0", "--handle", "3:0,1", "--handle",
         "6:3,3", "-o", out)
    t.check(len(obj_lines(out, "f")) == 5, f"{len(obj_lines(out, 'f'))} faces, not 5")
    rounded = [f"v {float(x):.0f} {float(y):.0f} {z}" for x, y, z in obj_lines(out, "v")]
    t.check("v 3 3 7" in rounded, f"no vertex at (3, 3, 7): {rounded}")
