"""Quick start: import the module and look at what it offers."""

from veldrian import _veldrian as vd

print(f"veldrian exposes {len(vd.__all__)} names")
print("exception base:", vd.VeldrianError.__doc__.splitlines()[0])
