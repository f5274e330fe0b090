return "installed with the app"
