// Platform services shared by every operating system.
