* not this one
