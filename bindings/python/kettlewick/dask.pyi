import os
from typing import Iterable, Optional, Union

import distributed

from . import Archive, IndexReport, Summary

DEFAULT_PARTITION_SIZE: int

def summary(paths: Union[str, os.PathLike, Iterable[Union[str, os.PathLike]]],
            client: Optional[distributed.Client] = None,
            partition_size: int = ..., ship_bytes: bool = False) -> Summary: ...

def index(archive: Union[Archive, str], paths: Union[str, os.PathLike,
                                                     Iterable[Union[str, os.PathLike]]],
          client: Optional[distributed.Client] = None, partition_size: int = ...,
          ship_bytes: bool = False, jobs: Optional[int] = None, force: bool = False,
          timezone: Optional[str] = None) -> IndexReport: ...
