return "patched from the update server"
