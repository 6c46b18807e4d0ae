// SPDX-License-Identifier: MIT
// A GNOME Shell extension for desktops/gnome.py: where the shell's windows
// are, which its D-Bus interfaces do not say, and the pointer put where the
// test clicks. The class alone: gnome.py adds
// the lines of the old kind (GNOME 43) or of a module (GNOME 45 on).

const IFACE = `<node><interface name="org.orvan.DesktopTest">
  <method name="Frames"><arg type="s" direction="out"/></method>
  <method name="Started"><arg type="b" direction="out"/></method>
  <method name="MovePointer"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="Pointer"><arg type="s" direction="out"/></method>
</interface></node>`;

class DesktopTest {
    enable() {
        this._impl = Gio.DBusExportedObject.wrapJSObject(IFACE, this);
        this._impl.export(Gio.DBus.session, '/org/orvan/DesktopTest');
    }

    disable() {
        this._impl.unexport();
        this._impl = null;
    }

    // JSON: per window id (as in org.gnome.Shell.Introspect), its process
    // and its frame, title bar included, in screen coordinates.
    Frames() {
        return JSON.stringify(Object.fromEntries(global.get_window_actors().map(actor => {
            const window = actor.meta_window;
            const r = window.get_frame_rect();
            return [window.get_id(), [window.get_pid(), r.x, r.y, r.width, r.height]];
        })));
    }

    // The pointer to (x, y) on the screen, as the pointing device moves it.
    MovePointer(x, y) {
        const backend = global.stage.get_context?.().get_backend() ?? Clutter.get_default_backend();
        backend.get_default_seat().warp_pointer(x, y);
    }

    // JSON: where the pointer is, [x, y].
    Pointer() {
        return JSON.stringify(global.get_pointer().slice(0, 2));
    }

    // Started: it opens the overview at the end, a close before would not last.
    Started() {
        return !Main.layoutManager._startingUp;
    }
}
