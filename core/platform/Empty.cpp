// Anchor source of the shared object; everything else comes from vantorix_plugin.
