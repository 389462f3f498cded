namespace korvel::peers {}
