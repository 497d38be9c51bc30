"""A Secret Service that takes every call and never answers: the bus name
org.freedesktop.secrets on the bus whose address is the first argument.
Prints "ready" once it owns the name. Run with the system's python3 (GLib's
introspection bindings)."""

import sys

from gi.repository import Gio, GLib


def main():
    conn = Gio.DBusConnection.new_for_address_sync(
        sys.argv[1],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    held = []

    def swallow(connection, message, incoming):
        if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL:
            held.append(message)  # kept, never answered
            return None
        return message

    conn.add_filter(swallow)
    reply = conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                           GLib.Variant("(su)", ("org.freedesktop.secrets", 4)), GLib.VariantType("(u)"),
                           Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        print("could not own org.freedesktop.secrets", flush=True)
        return 1
    print("ready", flush=True)
    GLib.MainLoop().run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
