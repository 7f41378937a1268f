-- A first start in a new HOME lays down Ardour's configuration.
quit()
