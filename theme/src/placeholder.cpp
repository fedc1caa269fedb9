// Replaced by the theme library sources.
