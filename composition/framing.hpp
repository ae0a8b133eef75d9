// Putting every clip on the common 1920 x 1080 canvas.
#pragma once
